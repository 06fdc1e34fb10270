#include "discwright/menu/CDvdMenuStyle.h"

#include "discwright/engine/FileUtils.h"

CString CDvdMenuStyle::GetResourceFolder() const
{
    return GetFolderOfPath(m_strPath) + GetFileTitleOfPath(m_strPath) + u"/";
}
