#pragma once

#include <string>
#include <vector>

// Writes lines to the system's log under the name "varnel" (syslog on
// POSIX, so `journalctl -t varnel` shows them; the application event log on
// Windows), where they outlive a shutdown.
class SystemLog {
public:
    virtual ~SystemLog() = default;
    virtual void Write(const std::vector<std::string>& lines) = 0;
};

// The system's own log.
SystemLog& TheSystemLog();
