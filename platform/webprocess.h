#pragma once
// What a program that shows web pages must set before its QApplication is
// made: shared GL contexts for the page renderer, and, only when the program
// runs as root, the renderer without its sandbox (the renderer refuses to
// start sandboxed as root).
void PrepareWebPageProcess();
