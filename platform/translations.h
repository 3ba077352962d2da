#pragma once
// Qt's own texts (message-box buttons, calendars, file, colour and font
// dialogs, context menus) in Chinese: the zh_CN locale, Qt's Chinese
// catalogues, our own Chinese for the few texts those lack, and the file
// dialogs' size and date columns written in the Chinese locale (Qt writes them
// in the system's locale, which on most machines is English).

// Call once after the application object exists; false when Qt's
// translations are not installed (the texts then stay English).
bool UseChineseTexts();
