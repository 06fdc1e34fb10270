#pragma once
// The sockets library's start and end. Sockets here need no start, so
// there is nothing to end: WSACleanup succeeds (0) and leaves every socket
// as it is.

inline int WSACleanup() { return 0; }
