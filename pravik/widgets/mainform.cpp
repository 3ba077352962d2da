/*
 * Defines the global main-window pointer Form1, which starts out null.
 */
#include "widgets/mainform.h"

TMainFormBase *Form1 = nullptr;
