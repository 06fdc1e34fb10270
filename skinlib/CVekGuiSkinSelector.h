#pragma once
// The program's skin selector: finds the skins installed beside the
// program (its folder, then "Skin"), reads the user's choice of skin and
// tint from the editor's settings document VekGuiSettings.esp, and applies
// it through the maker's library VekGuiSelector. The program's own skin
// category is loaded first ("common" for Discwright, Cardtake and Packtake,
// "SERVERLINK" for Serverlink), then "common" when that is another one.
//
// Made once in the application's start-up and used on its user-interface
// thread.

#include "makerlibs/vekserializer/VekSerializer.h"
#include "platform/base/CString.h"
#include "platform/com/ComPtr.h"

#include <memory>

class CVekXMLAccess;
class CVekGuiLoadSkin;

class CVekGuiSkinSelector {
public:
    // A selector for the program's skin category; never fails (without
    // VekSerializer every read gives its default).
    explicit CVekGuiSkinSelector(CString category);
    virtual ~CVekGuiSkinSelector();
    CVekGuiSkinSelector(const CVekGuiSkinSelector&) = delete;
    CVekGuiSkinSelector& operator=(const CVekGuiSkinSelector&) = delete;

    // 1 when the user's skin (or skin 0) was applied with the tint; 0 when
    // the library, the skin folder or a skin set could not be had, and the
    // program does not start.
    BOOL Init();
    // Re-reads the tint and applies the skin again when it changed.
    void RefreshSkinColor();
    // The value "Skin", or an empty text; untouched without XML access.
    void ReadSkinName(CString& name);
    // The three tints less 128 into the offsets; kept when the settings
    // node cannot be had.
    void ReadSkinColor();
    // The index of the first skin of the first set named `name` exactly,
    // or -1.
    int FindSkinIndex(CString name);
    // The skinsetting:Kavel node of the document, made when missing;
    // E_FAIL with a null node when a level cannot be had.
    HRESULT GetSkinSettingNode(IVekXmlNode** node);

    const CString& SkinFolder() const { return m_skinFolder; }
    const CString& Category() const { return m_category; }
    int SkinIndex() const { return m_skinIndex; }
    int OffsetR() const { return m_r; }
    int OffsetG() const { return m_g; }
    int OffsetB() const { return m_b; }
    CVekGuiLoadSkin* Loader() const { return m_loader.get(); }

private:
    // Builds the path and loads the file into the document when it is
    // there; FALSE without XML access.
    BOOL LoadSettings();

    std::shared_ptr<CVekXMLAccess> m_xml;
    CString m_skinFolder;
    CString m_productName { u"Kavel" };
    CString m_category;
    int m_skinIndex { -1 };
    int m_r { 0 };
    int m_g { 0 };
    int m_b { 0 };
    std::shared_ptr<CVekGuiLoadSkin> m_loader;
};
