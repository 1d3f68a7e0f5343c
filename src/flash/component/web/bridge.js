// The host page's side of the Flash component. The program calls `vela.*`
// through the page's script runner and reads `vela.state()`; the page never
// calls the program. The movie's own scripts see none of this: script access,
// networking, URL opening and full screen are off in the player's settings.
"use strict";

window.RufflePlayer = window.RufflePlayer || {};
window.RufflePlayer.config = {
    publicPath: "ruffle/",
    polyfills: false,
    autoplay: "on",
    unmuteOverlay: "hidden",
    splashScreen: false,
    contextMenu: "off",
    menu: false,
    showSwfDownload: false,
    warnOnUnsupportedContent: false,
    allowScriptAccess: false,
    allowNetworking: "none",
    openUrlMode: "deny",
    allowFullscreen: false,
    upgradeToHttps: false,
    letterbox: "off",
    backgroundColor: null,
    logLevel: "error",
    socketProxy: [],
    fontSources: [],
    urlRewriteRules: [],
    credentialAllowList: [],
};

const vela = (() => {
    const box = document.getElementById("box");
    const FRAME_TRACE = "vela_frame:";
    let element = null;   // the player element
    let api = null;
    let movieUrl = "";
    let markable = false;  // the movie reports its frames (and can start anywhere)
    let total = 0;
    let rate = 0;
    let frame = 0;
    let playing = false;   // the timeline runs (not paused, not stopped on a frame)
    let loaded = false;
    let error = "";
    let quality = "high";
    let scale = "showAll";
    let zoom = 1;
    let busy = false;      // a load is running
    let want = null;       // the next load: {start, play}
    // Without frame reports the frame is counted from the clock.
    let clockStart = 0;
    let clockFrame = 0;

    function now() { return performance.now(); }

    function restartClock() {
        clockStart = now();
        clockFrame = frame;
    }

    function currentFrame() {
        if (markable || !playing || total <= 0 || rate <= 0) return frame;
        const run = Math.floor((now() - clockStart) * rate / 1000);
        return (clockFrame + run) % total;
    }

    function applyZoom() {
        if (element) element.style.transform = zoom === 1 ? "" : "scale(" + zoom + ")";
    }

    // Frame marks in the movie trace their number (see SwfTimeline).
    function observeTrace(message) {
        if (typeof message !== "string" || !message.startsWith(FRAME_TRACE)) return;
        const n = parseInt(message.substring(FRAME_TRACE.length), 10);
        if (Number.isFinite(n) && n >= 0) frame = n;
    }

    function makeElement() {
        if (element) element.remove();
        element = window.RufflePlayer.newest().createPlayer();
        box.appendChild(element);
        api = element.ruffle();
        element.addEventListener("loadedmetadata", () => {
            const m = api.metadata || {};
            total = m.numFrames > 0 ? m.numFrames : 0;
            rate = m.frameRate > 0 ? m.frameRate : 0;
            restartClock();
        });
        applyZoom();
    }

    async function run() {
        if (busy) return;
        while (want) {
            const job = want;
            want = null;
            busy = true;
            loaded = false;
            try {
                const query = "?f=" + job.start + "&p=" + (job.play ? 1 : 0) + "&m=" + (markable ? 1 : 0);
                const response = await fetch(movieUrl + query, { cache: "no-store" });
                if (!response.ok) throw new Error("movie " + response.status);
                const data = new Uint8Array(await response.arrayBuffer());
                if (!element) makeElement();
                frame = job.start;
                playing = job.play;
                await api.load({ data, quality, scale, forceScale: true });
                // The observer belongs to the loaded instance: set it anew after each load.
                api.traceObserver = observeTrace;
                if (!job.play && !markable) api.suspend();
                restartClock();
                loaded = true;
                error = "";
            } catch (e) {
                error = String(e && e.message ? e.message : e);
            }
            busy = false;
        }
    }

    function reload(start, play) {
        want = { start, play };
        run();
    }

    return {
        load(url, canMark) {
            movieUrl = url;
            markable = !!canMark;
            total = 0;
            rate = 0;
            frame = 0;
            makeElement();
            reload(0, true);
        },
        state() {
            const f = want ? want.start : currentFrame();
            return { loaded, total, frame: f, playing: want ? want.play : playing, error };
        },
        play() {
            if (want) { want.play = true; return; }
            if (!api) return;
            if (markable && !playing) {
                // Stopped on a frame by a jump: the timeline starts again there.
                reload(frame, true);
                return;
            }
            frame = currentFrame();
            api.resume();
            playing = true;
            restartClock();
        },
        pause() {
            if (want) { want.play = false; return; }
            if (!api) return;
            frame = currentFrame();
            api.suspend();
            playing = false;
        },
        seek(n, play) {
            if (!markable) return;
            reload(Math.max(0, n | 0), !!play);
        },
        configure(q, s) {
            quality = q;
            scale = s;
            if (!movieUrl) return;
            // Both apply when a movie loads: load it again where it was.
            const at = want ? want.start : currentFrame();
            const play = want ? want.play : playing;
            reload(markable ? at : 0, play);
        },
        zoom(percent) {
            if (percent <= 0) zoom = 1;
            else zoom = Math.min(16, Math.max(1 / 16, zoom * 100 / percent));
            applyZoom();
        },
        focus() { if (element) element.focus(); },
    };
})();
