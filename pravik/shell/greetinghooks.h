#pragma once
// The hooks through which other windows open the greeting windows: the SMS
// sender's "节日祝福语(&F)" opens the festival window, the contact window's
// yearly reminder asks the date reminder dialog.
void RegisterGreetingHooks();
