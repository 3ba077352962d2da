/*
 * Defines the shared main-form pointer, which stays null until something assigns it.
 */
#include "mainform.h"

TMainFormBase *Form1 = nullptr;
