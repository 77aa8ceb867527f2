// Who is on the other end of a loopback connection: the relay serves the games of its own user
// only. A TCP connection carries no credentials, but on Linux the kernel names the owner of each
// TCP socket, the peer's among them: the socket whose local address and port are the peer's, and
// whose remote address and port are ours. The kernel is asked for that one socket by its addresses
// (socket diagnostics, as `ss` asks); where that query cannot be made, its row of the kernel's
// table (/proc/net/tcp and /proc/net/tcp6) is read, which costs a row for each socket there.
#pragma once

// The user id owning the peer's socket of an accepted connection, or -1 when the kernel knows no
// such socket (the peer gone already, or nothing to ask): such a connection is not to be served.
long LoopbackPeerUid(int fd);

// The same read from the kernel's table alone, as where the kernel cannot be asked.
long TablePeerUid(int fd);

// Whether the peer of an accepted connection belongs to the user this process runs as; when not,
// *peerUid receives the peer's user id (-1: unknown).
bool PeerIsThisUser(int fd, long* peerUid);
