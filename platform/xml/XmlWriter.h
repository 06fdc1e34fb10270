#pragma once
// The writing side of the XML layer: a tree of elements built in memory and
// saved as one file, over libxml2.
//
// An element has a local name and, when it is given one, a namespace URI
// and a prefix; the namespace is declared on the first element that uses
// it, and again below only where an ancestor has not declared it. Texts are
// escaped as they are written, so no text can add markup.

#include "platform/base/WinTypes.h"

#include <memory>
#include <string>
#include <vector>

struct CXmlWriteElement {
    std::u16string namespaceUri; // empty: no namespace
    std::u16string prefix;       // empty with a namespace: the default one
    std::u16string localName;
    std::u16string text;         // character data before the children
    std::vector<std::shared_ptr<CXmlWriteElement>> children;

    CXmlWriteElement& AppendChild(std::u16string name, std::u16string childText = {});
};

// Writes the document: an XML declaration naming `encoding` ("UTF-8" when
// empty), the tree indented. The file is written beside its place under a
// name nobody can guess, made exclusively (a link planted beside it is
// never written through), and moved there when whole, so a failed save
// (a full disk) leaves what was there before. `path` takes either separator. FALSE with the last
// error set when the encoding is not known or the file cannot be written.
BOOL SaveXmlFile(LPCWSTR path, const std::u16string& encoding, const CXmlWriteElement& root);
