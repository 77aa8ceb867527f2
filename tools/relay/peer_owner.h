// Who is on the other end of a loopback connection: the relay serves the games of its own user
// only. A TCP connection carries no credentials, but on Linux the kernel's table of TCP sockets
// (/proc/net/tcp and /proc/net/tcp6) names the owner of each one, the peer's among them: the row
// whose local address and port are the peer's, and whose remote address and port are ours.
#pragma once

// The user id owning the peer's socket of an accepted connection, or -1 when the table has no row
// for it (the peer gone already, or no table to read): such a connection is not to be served.
long LoopbackPeerUid(int fd);

// Whether the peer of an accepted connection belongs to the user this process runs as; when not,
// *peerUid receives the peer's user id (-1: unknown).
bool PeerIsThisUser(int fd, long* peerUid);
