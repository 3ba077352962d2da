#pragma once
// Wires the compose window to the windows of the other folders (the contact
// list, the drafts box, the record panels, the chooser); the main window
// does it when it is created.
void RegisterComposeWindowHooks();
// Wires the MMS, e-mail and voice, and fax senders the same way; called by
// RegisterComposeWindowHooks.
void RegisterMultimediaHooks();
