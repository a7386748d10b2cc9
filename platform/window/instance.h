// The single-instance guard: a named lock held for the life of the process.
// The lock is a flock on "<title>.lock" in the runtime folder ($XDG_RUNTIME_DIR,
// else /tmp); the kernel lets it go when the holder ends, however it ends. The
// holder also listens for a "come forward" request from later instances.
#pragma once

namespace plat {

// Takes the lock named `name` (any text; '/' is replaced). Returns true when
// this call made or holds the lock for this process (last error 0), true with
// last error ERR_ALREADY_EXISTS when another holder has it (this process then
// holds nothing), false on a failure to make the lock file. Once taken it stays
// until instance_release or the process ends.
bool instance_lock(const char* name);
// Asks the holder of `name` to restore its window and come to the front. Best
// effort: false when nobody listens.
bool instance_signal(const char* name);
// Called by the window layer's UI thread (and by tests): true once for each
// request that arrived since the last call.
bool instance_poll();
// Lets the lock go (tests; the process end does it as well).
void instance_release();

} // namespace plat
