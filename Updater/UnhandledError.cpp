#include "Registry.h"
#include "Updater.h"

#include <cstdio>

namespace {

// The text of the run-time library's report: class, module, code address, then the message with a
// full stop of its own.
std::string ReportText(const ERegistryException& error, const std::string& moduleName)
{
    char address[9];
    std::snprintf(address, sizeof address, "%08X", static_cast<unsigned>(error.CodeAddress()));
    std::string message = error.what();
    if (message.empty() || message.back() != '.')
        message += '.';
    return std::string("Exception ") + ERegistryException::ClassName + " in module " + moduleName + " at " +
           address + ".\r\n" + message + "\r\n";
}

} // namespace

int RunUpdaterProcess(OsApi& os)
{
    Updater updater(os);
    try {
        return updater.Main();
    } catch (const ERegistryException& error) {
        const std::string ownPath = os.OwnPath();
        os.ShowErrorReport(ReportText(error, ownPath.substr(updater.AppDir().size())), "Application Error");
        return 1;
    }
}
