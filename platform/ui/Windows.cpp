// Windows.h only gathers the window layer's headers; each call lives in the
// file of its concept (GetForegroundWindow in Focus.cpp, GetTopWindow in
// WindowTree.cpp).
#include "platform/ui/Windows.h"
