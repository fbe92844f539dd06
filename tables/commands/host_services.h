#pragma once
// What the command handling and the drivers ask of the program that hosts
// them. The program defines these and exports them, so that driver modules
// resolve them from it; vornix-ktb hosts no screen and no display, and its
// answers are constant.

// The key context of what the screen shows now (KEY_CONTEXT_DEFAULT when
// nothing special is shown).
int currentScreenContext();

// Puts a message on the braille display; options are the message bits of
// the display's caller. The result is success.
int showMessage(const char *label, const char *text, int options);
