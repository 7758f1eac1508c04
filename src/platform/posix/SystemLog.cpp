/*
 * Sends lines to syslog, opening and closing the log around each batch.
 */
#include "platform/SystemLog.h"

#include <syslog.h>

namespace {

class Syslog final : public SystemLog {
public:
    void Write(const std::vector<std::string>& lines) override {
        openlog("varnel", LOG_PID, LOG_USER);
        for (const auto& line : lines) {
            // The fixed format keeps a percent sign in a line literal.
            syslog(LOG_ERR, "%s", line.c_str());
        }
        closelog();
    }
};

} // namespace

SystemLog& TheSystemLog() {
    static Syslog log;
    return log;
}
