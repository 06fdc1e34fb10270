#include "ingest/listframe/tests/ViewFixture.h"

namespace views_test {

IMPLEMENT_DYNCREATE(CContentsStandIn, CLFTabListView)

} // namespace views_test
