// The bus's socket helpers for other peers of this user (the device servers): SOCK_SEQPACKET sockets in a
// private folder, connections only between processes of the same user.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::ipc {

// A folder only this user may enter (created 0700, or tightened when it is ours); false with *error.
bool MakePrivateSocketFolder(const std::string& path, std::string* error);
// A non-blocking listening socket at folder/name, put in place only once it listens. -1 with *error.
int ListenSocket(const std::string& folder, const std::string& name, std::string* error);
// A non-blocking connection to a listening socket of this user; -1 when nobody listens (*stale: the
// socket file outlived its listener) or the peer is another user.
int ConnectSocket(const std::string& path, bool* stale);
// True when the peer of a connected socket runs as this user; *pid gets its process id.
bool PeerIsThisUser(int fd, pid_t* pid);
// Sends one whole message within the deadline; false when the peer went or time ran out.
bool SendMessage(int fd, const std::vector<uint8_t>& bytes, std::chrono::steady_clock::time_point deadline);
// One message if one is there, without waiting. A message longer than maxSize is never copied in full.
enum class Received { Message, Nothing, Closed, Oversize };
Received ReceiveMessage(int fd, std::vector<uint8_t>* out, size_t maxSize);

}  // namespace platform::ipc
