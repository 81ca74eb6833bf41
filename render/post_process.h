#pragma once
// Post-processing: the chains of full-screen passes of "post_proc.xml" that
// turn the main view's image into the frame on screen.
//
// Stand-in until post-processing is built: loading succeeds with no setups.

class CZPostProcess {
public:
    // Reads "post_proc.xml"; false on failure (the caller reports it).
    bool Load();
};

extern CZPostProcess g_PostProcess;
