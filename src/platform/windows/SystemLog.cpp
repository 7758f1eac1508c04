#include "platform/SystemLog.h"

#include <windows.h>

namespace {

class EventLog final : public SystemLog {
public:
    void Write(const std::vector<std::string>& lines) override {
        HANDLE source = RegisterEventSourceA(nullptr, "varnel");
        if (source == nullptr) {
            return;
        }
        for (const auto& line : lines) {
            const char* strings[] = {line.c_str()};
            ReportEventA(source, EVENTLOG_ERROR_TYPE, 0, 0, nullptr, 1, 0, strings, nullptr);
        }
        DeregisterEventSource(source);
    }
};

} // namespace

SystemLog& TheSystemLog() {
    static EventLog log;
    return log;
}
