/*
 * Hands each warning either to the installed capture or to a JUCE alert, choosing anew at each
 * call from one stored function.
 */
#include "platform/MessageBoxSink.h"

namespace granular::platform
{
namespace
{
// Returned by reference so the setter can replace it; being a local static, it exists from the
// first call on.
std::function<void (const WarningBox&)>& capturedSink()
{
    static std::function<void (const WarningBox&)> sink;
    return sink;
}
} // namespace

void showWarningBox (const juce::String& title, const juce::String& message, juce::MessageBoxIconType icon)
{
    if (auto& sink = capturedSink())
    {
        sink (WarningBox { icon, title, message });
        return;
    }

    juce::AlertWindow::showAsync (
        juce::MessageBoxOptions().withIconType (icon).withTitle (title).withMessage (message).withButton ("OK"),
        nullptr);
}

void setWarningBoxCapture (std::function<void (const WarningBox&)> capture) { capturedSink() = std::move (capture); }
} // namespace granular::platform
