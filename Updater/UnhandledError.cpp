#include "Updater.h"

namespace {

Text EightHexDigits(std::uint32_t value)
{
    static const char digits[] = "0123456789ABCDEF";
    Text hex;
    for (int shift = 28; shift >= 0; shift -= 4)
        hex += digits[(value >> shift) & 0xF];
    return hex;
}

// The text of the run-time library's report: class, module, code address, then the message with a
// full stop of its own.
Text ReportText(const ERegistryException& error, const Text& moduleName)
{
    Text message = error.message;
    if (message.empty() || message[message.size() - 1] != '.')
        message += '.';
    return Text("Exception ") + ERegistryException::ClassName + " in module " + moduleName + " at " +
           EightHexDigits(error.codeAddress) + ".\r\n" + message + "\r\n";
}

} // namespace

int RunUpdaterProcess(OsApi& os)
{
    Updater updater(os);
    const int status = updater.Main();
    const ERegistryException* error = updater.UnhandledError();
    if (error == nullptr)
        return status;
    const Text moduleName = os.OwnPath().Mid(updater.AppDir().size());
    os.ShowErrorReport(ReportText(*error, moduleName), "Application Error");
    return 1;
}
