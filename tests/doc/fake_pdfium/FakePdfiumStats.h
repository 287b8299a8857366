#pragma once
// What the test engine's FakePdfium_Stats writes: counts and the last arguments of the calls
// it received. One declaration for the engine and every test that reads it.

struct FakePdfiumStats {
  int initCount, configVersion, openPages, openDocuments, liveBitmaps, continueCalls;
  int lastPlace[4];
  int lastRotate, lastFlags, pauseVersion;
  int startCalls, openForms, formDraws, formVersion, formXfaDisabled;
  int lastFormPlace[4];
  int lastFormFlags;
};
