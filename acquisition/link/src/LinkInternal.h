// Shared between the USB driver and the serial link (not part of the library's interface).
#pragma once

class WString;

// Replaces LinkErrorText.
void SetLinkErrorText(const WString& text);
// The presence flag of an index becomes true (a forced reconnection of the serial link).
void MarkUsbDevicePresent(int index);
