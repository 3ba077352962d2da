#pragma once
// Qt's own texts (message-box buttons, calendars, file dialogs, context
// menus) in Chinese: the zh_CN locale and Qt's Chinese translations.

// Call once after the application object exists; false when Qt's
// translations are not installed (the texts then stay English).
bool UseChineseTexts();
