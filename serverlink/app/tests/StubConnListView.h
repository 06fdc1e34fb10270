#pragma once
// A document list control for tests that need one of the class but none
// of its texts: one "Name" column, no search fields, empty texts and equal
// items, under a layout and field list of its own.

#include "serverlink/app/Q7ConnListView.h"

#include <vector>

class CStubConnListView : public CQ7ConnListView {
public:
    explicit CStubConnListView(CQ7ConnDoc* doc) : CQ7ConnListView(doc, State(), Fields()) { }

protected:
    std::vector<CListColumn> Columns() const override { return { { u"Name", 100, LVCFMT_LEFT } }; }
    void FillSearchFields(std::vector<SearchField>& fields) override { fields.clear(); }
    CString GetSearchText(const CQ7ConnManItem&, int) const override { return {}; }
    CString GetColumnText(const CQ7ConnManItem&, int) const override { return {}; }
    int CompareItems(const CQ7ConnManItem&, const CQ7ConnManItem&, int) const override { return 0; }

private:
    static CListColumnState& State()
    {
        static CListColumnState state(kListLayoutLocal);
        return state;
    }
    static std::vector<SearchField>& Fields()
    {
        static std::vector<SearchField> fields;
        return fields;
    }
};
