"""The History section of docs/performance.md: prose kept by hand, what was
changed over time and what was seen then (not measured by the run that
writes the report)."""

HISTORY = [
    "Spectrum view: it coloured each bar with a one-column copy from the palette strip. Its buffer is 512 "
    "pixels (2 KB) wide, so a column touches one cache line per row, and lines 2 KB apart fall into the same few "
    "cache sets: nearly every pixel missed the caches (perf: 60 % of the frame in the column copies). The buffer "
    "is now drawn row by row, each row in one pass that the compiler vectorises; the dots are set after. A frame "
    "went from about 0.95 ms to 0.06 to 0.1 ms of CPU (with the load of the moment), with the same pixels (the view tests, and new ones beside "
    "every row edge).",
    "Bar tops and time-graph rows: the extended-precision logarithm (x87 `logl`, about 100 ns) is only needed "
    "where the result lies within 0.002 of a row edge; elsewhere the double one gives the same row.",
    "Canvas: a copy shrunk or stretched by a few columns is done as a few block copies per row instead of a "
    "lookup per pixel; a fill fills one row and copies it to the others.",
    "Spectrum timing: the analysis window ended at the frame being heard, so a sound reached half its level "
    "11.6 ms after it was heard; it now ends a quarter window (5.8 ms) after it, in frames mixed but not yet "
    "heard, which puts both the half level and the first trace within 6 ms of the sound (a centred window would "
    "show the first trace 10 ms early).",
    "File dialog: a click handled inside a refresh tick's message pump opened the dialog inside that tick, and "
    "the timer left out its own ticks until the dialog closed: the refresh stopped (0 frames a second in the "
    "dialog in some runs). A timer now ticks again inside a modal dialog that its own handler opened.",
    "Sound output: the thread that mixes and feeds the sound server asks for real-time priority where the user "
    "may have it (under this machine's load an ordinary thread waited up to 200 ms for a CPU); the server is "
    "asked for 20 ms at a time with 60 ms queued instead of 10 ms with 40 ms (half as many wake-ups of the "
    "program and the server, and never less than 40 ms queued); the displays take the queue off their moment, "
    "so the longer queue does not show in them.",
    "Decode threads slept 4 ms at a time while their 2 s ring was full: 250 wake-ups a second that cost more "
    "than the decoding (0.5 % of a core); now 100 ms (0.1 %).",
    "Screen updates: canvas changes report the area they drew in, and a graphic control has only that area put "
    "on the screen again; the time graph, which changes two columns a frame, copies only those once the screen "
    "shows the rest, so Qt and the X server copy 2 columns of it a frame instead of 263 (its frame: 20 to "
    "10 µs).",
]

HISTORY_DISPLAYS = [
    "Scaled screens and Wayland: on a scaled X11 screen each view used to show its 1x picture in the top-left "
    "part of its panel; the picture now goes to the X server enlarged, from shared memory as at 1x. On "
    "Wayland the views were first painted through Qt's backing store, which copies the whole window into a "
    "new buffer at every frame: by hand, in one interleaved run on the day, 9.0 % of a core at scale 1 and "
    "50.6 % at scale 2 (467 MB peak), against 2.2 % on X11. Each view then got a sub-surface with buffers of "
    "its own (section 8 measures it). Under weston's desktop shell Qt 6.4 never painted those sub-surfaces "
    "(it sends them no expose of their own); they are now shown with the main window's exposes. Their "
    "buffers were first brought up to date with the bounding box of each frame's areas, twice; then with "
    "each changed place once per buffer (a map of cells of 16 columns by one row), which did not help much "
    "at first: the copy waited on memory, the picture no longer in the caches by the frame callback. The "
    "free buffer now takes what was drawn right after it is drawn (by hand, in one run: 2.38x X11's CPU per "
    "frame at scale 1 before that, 1.68x after).",
    "Wayland's wake-ups: perf on weston at scale 1 put 31 % of the program's samples in Qt's two Wayland event threads and 39 % in the kernel (28 % on X11), mostly its task switches (the pictures' copies took 16 %). Each batch of events the compositor sends wakes both of them and the user-interface thread, and a frame brought three: the frame callbacks, the buffers released after the commit, and the presentation feedback some 10 ms later. The feedback is now asked for only when `KELVARA_PRESENTATION_FEEDBACK=1` is set: by hand, three interleaved runs each, 9.5 % of a core with it and 7.1 % without; section 8 measured 2.15x X11's CPU per frame at scale 1 before and 1.79x after (1.33x and 1.23x at scale 2).",
    "Window frames on Wayland: Qt 6.4 draws its Wayland window decorations only with its EGL client buffer "
    "integration set up, which mapped Mesa's EGL, driver and LLVM libraries into the program (47 MB "
    "resident). Qt's decorations are now off, and where the compositor draws no frames (no xdg-decoration: "
    "weston, GNOME) the program draws its own, caption and border of the layout's sizes. In the first whole "
    "run after that, section 8 went from 2.33x X11's peak memory at 1x to 1.35x, and from 2.95x to 2.08x at "
    "2x. The CPU per frame did not move with it: 640 µs at 1x against 641 µs in the run before (X11 328 µs "
    "both times), although one round by "
    "hand beforehand, under the kiosk shell where no frame is drawn either way, had given 469 µs with Qt's "
    "decorations and 344 µs without (single rounds on this machine vary that much). Most of what is left is Qt's backing store for the main window: on Wayland it makes "
    "a new buffer of the window's size whenever it paints while the compositor still holds the ones before, "
    "and keeps it; four by the end of a run (11 MB each at 2x under the kiosk shell, 44 MB, where X11 has one "
    "shared image), beside the views' two buffers each.",
    "Wake-ups counted (voluntary context switches of each thread over 5 s of steady playback at 1x, weston "
    "with the kiosk shell against X11, one run each): on X11 the user-interface thread woke 65 times a second "
    "and Qt's X event thread 64; on Wayland the user-interface thread 163 (the timer's 64, then about 50 each "
    "for the compositor's frame callbacks and for the buffers it releases) and Qt's two Wayland event threads "
    "254 and 120. A surface shown from two buffers of shared memory gets two batches of events a frame from "
    "the compositor (the frame callback at its repaint, the release of the buffer before at the commit), "
    "and Qt 6.4 wakes both of its event threads for each batch, the one that reads twice (it waits for the "
    "user-interface thread to dispatch what it read), and the user-interface thread once. That is most of "
    "the difference in CPU per frame, and it lies in how Qt reads its connection: the program's part of a "
    "Wayland frame (the copies into the buffers, 12 to 18 % of its samples in perf) is smaller.",
    "The copy into a surface's buffer made one call for each row of each strip a view redrew (perf: 4 % of "
    "the program in working out each row's place); the dirty map now gives the same run of cells in rows "
    "below each other as one rectangle.",
    "The sync on the screen measured on Wayland (section 8, from this run on): the picture of a tone burst "
    "reaches weston's window some 38 ms after the burst reaches the sink, against 7 to 8 ms on X11. A picture "
    "drawn at a tick waits for the compositor's next frame callback (up to one of its repaints, 20 ms on this "
    "output), and the compositor shows what was committed then at its repaint after that: about one and a "
    "half of its frames on top of what X11 shows. The spectrum is analysed for the moment the sound is heard; "
    "on Wayland it would have to be analysed for the moment the picture will be shown (what the presentation "
    "feedback measures), from the sound already mixed and queued. Not done yet.",
]

HISTORY_FRAME = [
    "The spectrum's frame, as profiled in the running program after the work on one copy a frame: 83 % of "
    "the user-interface thread was `TFmodSpectrum::DrawFrame`, 58 % in its loop over the buffer's rows "
    "alone. That loop ran one pixel at a time: at -O2 the compiler did not vectorise it, since it could not "
    "rule out that the row and the bar starts overlap. In the benchmark, whose few synthetic spectra stay in "
    "the caches, the frame cost 170 µs; in the program about 450 µs. The view now draws again only what "
    "changed since the frame before: in each strip of 16 bands (one cache line of the buffer) the rows "
    "between the old and the new bar starts, then each dot's old pixel and its new one; it copies just "
    "those pieces onto its control, in one call (the canvas copies several areas at once). The pixels are "
    "those of a whole frame (a test draws 600 random frames both ways and compares them, and an end-to-end "
    "test reads the screen while noise plays). With real music's spectra (now what the views' benchmark "
    "draws) a frame costs about 75 µs; the program's CPU went from about 5.8 % to about 2.5-3 % of a core "
    "in the same conditions, the X server's from about 1.4 % to about 1 %.",
    "What is left of the frame: the copy onto the control (about a third of the user-interface thread's "
    "time) writes into memory the X server reads, and a line the X server has just read must be taken back "
    "from its core's cache before it can be written: the same copy costs about twice what it costs in the "
    "benchmark. The figures also move by a fifth from run to run with where the program's and the X "
    "server's threads happen to run on the two cores. Qt's event loop, the paint events of the two controls "
    "and the write to the X server take about a fifth; the sound threads (mixing and feeding the server, "
    "decoding) 0.5-0.8 % of a core, the part of the 2 % target the pictures cannot have.",
    "Areas sent to the X server: sending each strip of the spectrum that changed (32 narrow rectangles, "
    "about 70,000 pixels a frame) cost the X server more than sending one rectangle around them all (about "
    "260,000 pixels): measured in turn, 1.3-1.7 % of a core against 0.8-1.1 %. The X server copies a "
    "rectangle row by row, and a row of 16 pixels costs nearly as much as a row of 510. So a control still "
    "sends up to 32 areas apart, and merges more into one.",
    "One write to the X server a frame: Qt flushed the connection before the program's own flush, so the "
    "pictures went in one write and the request that tells when the server has read them in a second; it "
    "is now queued behind the pictures.",
    "The *dialog* phase measured 38 frames a second in earlier reports: the phases ran into the end of the "
    "30 s file, where the refresh switches itself off as it should (64 frames a second, then none). The "
    "music is now 48 s long.",
    "Ticking with a 60 Hz display: Xvfb reports 60 Hz through RandR but shows every picture the moment it "
    "arrives, so nothing here can tell judder against a display from smoothness; the frames it shows come "
    "every 15.6 ms (p99 under 18 ms in section 6). On a real 60 Hz display the 64 Hz grid shows 4 frames a "
    "second never, one frame in 16; a timer at 60 Hz would have to follow the display's vertical sync to "
    "do better, and a plain X window without a compositor has none to follow: an unlocked 60 Hz timer drifts "
    "against the display and drops or doubles frames too, only at other moments. The refresh stays on the "
    "timer's 15.625 ms grid, as often as the timer allows.",
]

HISTORY += [
    "What was left before the work on one copy a frame, as seen then. CPU: the steady figure is close to the target and grows with the machine's load: runs today with the "
    "two cores kept busy by other work (CPU pressure above 90 %) gave 5.2 % to 6 %, since every system call, "
    "page fault and cache miss costs more then. While the window is moved and resized every 100 ms it is "
    "0.5 to 1 point higher and misses the target: each resize makes Qt lay out and repaint the whole window "
    "into a new backing store (the spectrum is shown 69 times a second instead of 64). Profiled with perf in "
    "the running program (2000 samples a second, 8 s, steady and moving alike): 18 % of the program's CPU is "
    "copying the spectrum's 1 MB of pixels (11 % in Qt's drawImage into the backing store, 6.5 % in the "
    "view's copy of its bitmap onto the control), 7 % is the spectrum's frame itself, 16 % is the kernel "
    "switching threads in and out (poll wake-ups of the event loop and of the sound server connection), and "
    "the rest is spread over Qt's event loop and X protocol in pieces under 1 % each. The copies are the "
    "two surfaces the design draws through and the backing store Qt paints into; drawing only the rows that "
    "change would not shrink them with music, whose bars move at every height in every frame.",
    "Underruns: under heavier load earlier today the same measurement counted a few per run, and every one "
    "came within 150 ms after a thread that passes the sound on had waited 20 to 370 ms for a CPU: mostly the "
    "sound server's main thread, sometimes its real-time sink thread, and a few times even the program's own "
    "real-time feeding thread (this kernel runs without preemption, and other work keeps both cores busy). No "
    "output queue the displays could live with covers waits that long; on an ordinary desktop they are a few "
    "milliseconds.",
    "The *whole* phase takes in the second after the end of the file, when the refresh has switched itself "
    "off, so its frame rate is below 64.",
    "One copy a frame: each graphic control got an X window of its own whose picture the program puts on the "
    "X server from shared memory (MIT-SHM, the memory passed as a file descriptor): the control's surface is "
    "that memory, so the view's copy onto its control is the only copy in the program, and Qt's backing store, "
    "its copy into it and its round trip to the server before every paint (QXcbConnection::sync) are gone "
    "from the frame. The spectrum copies onto its control only the strips of rows that changed (between old "
    "and new bar starts and dots), and only those strips go to the server; the pictures of both views go out "
    "in one write when the program is about to wait, and a request sent behind them tells, without waiting, "
    "that the server has read them before the next frame draws. Before/after figures of that change are in "
    "sections 5 and 6 when the run measured a baseline build.",
]
