#pragma once
// KyraC1Tip's exports, which the chip extension loads from its own folder.

// Shows the tip dialog modally (its owner: the calling thread's active window)
// and hands back the closed dialog, for FreeDialog.
using ShowDialogFn = void* (*)();
// Frees what ShowDialog handed back; null does nothing.
using FreeDialogFn = void (*)(void* dialog);
