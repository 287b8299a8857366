#pragma once
// The host's log: one process-wide callback that the host registers through the plugin's
// SetLogCallback export. Any thread may log; the pointer is read and written atomically.

namespace vexo {

using HostLogCallback = void (*)(const char* message);

void setHostLogCallback(HostLogCallback callback);  // null detaches
// Passes one NUL-terminated line to the host's callback; nothing when none is set or text
// is null.
void hostLog(const char* text);

}  // namespace vexo
