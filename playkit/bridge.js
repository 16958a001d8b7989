// The browser end of the web tests: one page in a headless browser, Chromium
// (over the DevTools protocol) or Firefox (over WebDriver BiDi), driven by
// puppeteer-core, answering one JSON line for each JSON line it reads.
//
//   node bridge.js BROWSER [chromium|firefox]
//
// BROWSER is the browser's executable; the kind is chromium when not given.
// Requests ({"op": ...}) and what they answer besides {"ok": true}:
//   open {url, screen, throttle}  starts the browser (closing one started before)
//                         and loads the page, with the counter; screen, when given,
//                         is {width, height, touch}: the page's window in CSS pixels,
//                         and with touch a phone's or tablet's touch screen; throttle,
//                         Chromium only, slows its CPU that many times (DevTools'
//                         Emulation.setCPUThrottlingRate), as a slower device would be
//   tab {url}             loads the page in a new tab of the browser already started;
//                         the requests that follow go to that tab; every page
//                         records what its Content-Security-Policy blocked in
//                         window.__violations
//   frame {selector, inner}  the canvas's pixels: width, height and runs, a flat list
//                         of (count, pixel) pairs, pixel = R | G << 8 | B << 16 | A << 24;
//                         with inner, of the page in the page's first frame (iframe)
//   key {action, key}     presses ("down") or lets go ("up") a key (KeyboardEvent.key
//                         names: "a", "ArrowUp", "Escape")
//   click {selector, loads}  clicks the middle of an element with the mouse, as a
//                         person does; with loads, waits for the page that the click loads
//   click_at {x, y}       clicks the mouse at a point of the window
//   touch {action, finger, x, y}  a finger on the touch screen: "start" puts it down
//                         at (x, y), "move" slides it there, "end" lifts it; "cancel"
//                         cancels every finger down, as the system does when it takes
//                         the touches away (Chromium only). finger names the finger
//   reload                loads the page again and waits for it
//   latency {source, x, points, within}  ms: one input's time to the screen (the
//                         probe above, on column x): source "key" presses a key,
//                         "finger" puts a finger down at a point, [x, y]; points is
//                         [up, down], the key or point that moves the paddle each way;
//                         pressed at a random time within 1/60 s of the ask, and
//                         let go once the change is shown, or within ms
//   app                   Chromium only: manifest {url, errors, parsed} as Chromium
//                         reads the page's manifest, and installable, the reasons it
//                         gives that the page cannot be installed (none when it can)
//   screenshot {path}     saves the whole page, as shown, as a PNG at path
//   hide                  brings a blank tab of its own to the front, which hides the
//                         page's tab; show brings the page's tab back
//   eval {expr, inner}    value: what the expression gives in the page (with inner,
//                         in the page of its first frame)
//   requests              urls: every request the page made, in order
//   console               lines: every console.log line of the page
//   close                 closes the browser; the bridge then ends
// A failed request answers {"ok": false, "error": "..."}.
'use strict';

const readline = require('readline');
const puppeteer = require('puppeteer-core');

// Counts what the game asks of SDL and of the browser, for the tests and the
// benchmark: frames shown (SDL_Flip), waits by their milliseconds (SDL_Delay,
// which only the winner's blink makes in a browser), and the frame loop's
// waits for the browser: for an animation frame (animationFrames) and for a
// turn handed to the browser (turns). The counter wraps these functions in
// the page's WebAssembly imports, found by the names Emscripten gives them.
// A paused wait enters its function twice: once to pause and once to resume.
// Between a resume and the next pause the page runs in one task of the
// browser's: tasks counts those, taskFrames the frames of the last one,
// mostFrames and longestMs the most frames and the longest time of any one
// since the counter's last reset (window.__vellantoResetTasks()). A test
// that sets window.__vellantoFrameMs makes every frame last at least that
// long: the flip keeps the page busy until that many milliseconds have
// passed since the flip before, as a slow machine would. hiddenFlips counts
// the flips made while the tab was hidden, and hiddenTicks the turns that a
// timer of the counter's own got meanwhile (it runs only between a hide and
// a show): a hidden tab's timers still run, and those ticks show that the
// game had the chance to run frames. firstFlipAt is the page's clock
// (performance.now(), from the start of its loading) at the first flip.
//
// The input probe: window.__vellantoArm(x) notes the top of the paddle in
// column x of the canvas; the next key press or finger on the page starts
// the count, and the first flip after it whose column shows the paddle
// elsewhere is the change. It is shown in the paint of the browser's
// rendering step that follows: the one the flip ran in, when it ran among
// the animation frame callbacks, or else the next. The time the probe gives
// (window.__vellantoShown().ms) runs from the input event to the end of that
// rendering step, seen by a message posted from its first animation frame
// callback, which runs once the step has painted.
function counter() {
  const counts = {
    flips: 0, delays: {}, wrapped: [], animationFrames: 0, turns: 0, tasks: 0, taskFrames: 0,
    mostFrames: 0, longestMs: 0, hiddenFlips: 0, hiddenTicks: 0, firstFlipAt: null,
  };
  window.__vellantoCounts = counts;
  window.__vellantoFrameMs = 0;
  let lastFlip = null;
  let taskStart = null;  // when the page last resumed; null while it waits
  window.__vellantoResetTasks = () => {
    counts.mostFrames = 0;
    counts.longestMs = 0;
  };
  // A wait of the frame loop's: the first call pauses, the second resumes.
  const paused = {};
  function waitOf(name, kind) {
    return (f) => function (...args) {
      const now = performance.now();
      paused[name] = !paused[name];
      if (paused[name]) {
        counts[kind]++;
        if (taskStart !== null) {
          counts.longestMs = Math.max(counts.longestMs, now - taskStart);
          counts.mostFrames = Math.max(counts.mostFrames, counts.taskFrames);
        }
        taskStart = null;
      } else {
        taskStart = now;
        counts.tasks++;
        counts.taskFrames = 0;
      }
      return f.apply(this, args);
    };
  }
  const wrappers = {
    _SDL_Flip: (f) => function (...args) {
      const least = window.__vellantoFrameMs;
      while (least > 0 && lastFlip !== null && performance.now() - lastFlip < least) {
        // busy, as a frame that takes this long would be
      }
      lastFlip = performance.now();
      if (counts.firstFlipAt === null) counts.firstFlipAt = lastFlip;
      counts.flips++;
      counts.taskFrames++;
      if (document.hidden) counts.hiddenFlips++;
      const shown = f.apply(this, args);
      if (probe && probe.inputAt !== null && probe.changed === null &&
          paddleTop(probe.x) !== probe.top) {
        probe.changed = performance.now();
        probe.inRendering = rendering;
      }
      return shown;
    },
    _SDL_Delay: (f) => function (ms, ...rest) {
      counts.delays[ms] = (counts.delays[ms] || 0) + 1;
      return f.call(this, ms, ...rest);
    },
    __asyncjs__untilAnimationFrame: waitOf('frame', 'animationFrames'),
    __asyncjs__untilBrowserTurn: waitOf('turn', 'turns'),
  };
  // The input probe (see above).
  let probe = null;
  let rendering = false;  // among a rendering step's animation frame callbacks
  function paddleTop(x) {
    const canvas = document.getElementById('canvas');
    const data = canvas.getContext('2d').getImageData(x, 0, 1, canvas.height).data;
    for (let y = 0; y < canvas.height; y++) {
      if (data[4 * y] > 128 && data[4 * y + 1] < 64 && data[4 * y + 2] < 64) return y;
    }
    return -1;
  }
  function stepPainted() {
    rendering = false;
    if (probe && probe.changed !== null && probe.shownAt === null) {
      // A change made outside a rendering step waits for the next one.
      if (probe.inRendering) probe.shownAt = performance.now();
      else probe.inRendering = true;
    }
  }
  const requestFrame = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = function (callback) {
    return requestFrame(function (time) {
      if (!rendering) {
        rendering = true;
        const channel = new MessageChannel();
        channel.port1.onmessage = () => { channel.port1.close(); stepPainted(); };
        channel.port2.postMessage(0);
      }
      return callback(time);
    });
  };
  // The probe keeps an animation frame callback of its own in every
  // rendering step while it is armed, whatever the game waits for.
  function keepStepsSeen() {
    if (probe && probe.shownAt === null) window.requestAnimationFrame(keepStepsSeen);
  }
  for (const type of ['keydown', 'pointerdown']) {
    window.addEventListener(type, (event) => {
      if (probe && probe.inputAt === null) probe.inputAt = event.timeStamp;
    }, true);
  }
  window.__vellantoArm = (x) => {
    probe = { x, top: paddleTop(x), inputAt: null, changed: null, inRendering: false,
              shownAt: null };
    window.requestAnimationFrame(keepStepsSeen);
    return probe.top;
  };
  // An object, so that 0 ms (the clock is coarse in Firefox) is an answer too.
  window.__vellantoShown = () => (probe && probe.shownAt !== null
    ? { ms: probe.shownAt - probe.inputAt } : null);

  function wrap(imports) {
    for (const module of Object.values(imports || {})) {
      for (const [key, f] of Object.entries(module)) {
        if (typeof f === 'function' && wrappers[f.name] && !f.counted) {
          module[key] = wrappers[f.name](f);
          module[key].counted = true;
          counts.wrapped.push(f.name);
        }
      }
    }
  }
  let ticking = null;
  window.__vellantoTickWhileHidden = (on) => {
    clearTimeout(ticking);
    const tick = () => {
      if (document.hidden) counts.hiddenTicks++;
      ticking = setTimeout(tick, 10);
    };
    if (on) ticking = setTimeout(tick, 10);
  };
  for (const name of ['instantiate', 'instantiateStreaming']) {
    const original = WebAssembly[name];
    WebAssembly[name] = function (source, imports, ...rest) {
      wrap(imports);
      return original.call(this, source, imports, ...rest);
    };
  }
}

// What the page's Content-Security-Policy blocked, from the page's first
// line on: window.__violations, each as "directive blocked-URI".
function watchViolations() {
  window.__violations = [];
  document.addEventListener('securitypolicyviolation', (event) => {
    window.__violations.push(event.violatedDirective + ' ' + event.blockedURI);
  });
}

// Run-length coded pixels: the field is mostly black, so this is some
// thousands of numbers instead of two million bytes.
function readCanvas(selector) {
  const canvas = document.querySelector(selector);
  const { width, height } = canvas;
  const data = canvas.getContext('2d').getImageData(0, 0, width, height).data;
  const pixels = new Uint32Array(data.buffer);
  const runs = [];
  let value = pixels[0];
  let count = 0;
  for (let i = 0; i < pixels.length; i++) {
    if (pixels[i] === value) {
      count++;
    } else {
      runs.push(count, value);
      value = pixels[i];
      count = 1;
    }
  }
  runs.push(count, value);
  return { width, height, runs };
}

// How each browser is started. Nothing but the page may talk to a network:
// the machine may have none.
const LAUNCH = {
  chromium: {
    browser: 'chrome',
    // As root Chromium runs only without its sandbox.
    args: ['--no-sandbox', '--disable-background-networking', '--disable-component-update',
           '--disable-sync', '--no-first-run', '--disable-quic'],
  },
  firefox: {
    browser: 'firefox',
    // Puppeteer's own preferences quiet the rest; these two would look for a
    // network at start-up.
    extraPrefsFirefox: {
      'network.captive-portal-service.enabled': false,
      'network.connectivity-service.enabled': false,
    },
  },
};

async function main() {
  const executablePath = process.argv[2];
  const kind = process.argv[3] || 'chromium';
  if (!LAUNCH[kind]) throw new Error('no such browser kind: ' + kind);
  let browser = null;
  let page = null;
  let cover = null;  // the blank tab that hides the page's own
  const fingers = {};  // the touches down, by finger name
  // The page itself, or the one in its first frame.
  const target = (inner) => {
    if (!inner) return page;
    const child = page.mainFrame().childFrames()[0];
    if (!child) throw new Error('the page has no frame');
    return child;
  };
  const requests = [];
  const consoleLines = [];
  let throttling = null;  // the DevTools session that slows the CPU
  async function openTab(url, screen, throttle) {
    page = await browser.newPage();
    if (screen) {
      await page.setViewport({
        width: screen.width, height: screen.height, hasTouch: !!screen.touch,
        isMobile: !!screen.touch && kind === 'chromium',
      });
    }
    if (throttle && throttle !== 1) {
      if (kind !== 'chromium') throw new Error('no CPU throttling in ' + kind);
      // The session stays open: the throttling lasts as long as it does.
      throttling = await page.createCDPSession();
      await throttling.send('Emulation.setCPUThrottlingRate', { rate: throttle });
    }
    page.on('request', (request) => requests.push(request.url()));
    page.on('console', (message) => {
      if (message.type() === 'log') consoleLines.push(message.text());
    });
    await page.evaluateOnNewDocument(counter);
    await page.evaluateOnNewDocument(watchViolations);
    await page.goto(url, { waitUntil: 'load' });
  }

  const handlers = {
    async open({ url, screen, throttle }) {
      if (browser) await browser.close();
      browser = await puppeteer.launch({
        executablePath,
        headless: true,
        defaultViewport: { width: 1000, height: 760 },
        ...LAUNCH[kind],
      });
      await openTab(url, screen, throttle);
      return {};
    },
    async tab({ url }) {
      if (!browser) throw new Error('no browser started');
      await openTab(url);
      return {};
    },
    async frame({ selector, inner }) {
      return target(inner).evaluate(readCanvas, selector);
    },
    async key({ action, key }) {
      await (action === 'down' ? page.keyboard.down(key) : page.keyboard.up(key));
      return {};
    },
    async click({ selector, loads }) {
      await Promise.all([loads ? page.waitForNavigation({ waitUntil: 'load' }) : null,
                         page.click(selector)]);
      return {};
    },
    async click_at({ x, y }) {
      await page.mouse.click(x, y);
      return {};
    },
    async touch({ action, finger, x, y }) {
      if (action === 'start') {
        if (fingers[finger]) throw new Error('finger ' + finger + ' is down already');
        fingers[finger] = await page.touchscreen.touchStart(x, y);
      } else if (action === 'cancel') {
        if (kind !== 'chromium') throw new Error('no way to cancel a touch in ' + kind);
        // The touches began on the page's own session, which alone knows them.
        await page._client().send('Input.dispatchTouchEvent',
                                   { type: 'touchCancel', touchPoints: [] });
        for (const name of Object.keys(fingers)) {
          page.touchscreen.removeHandle(fingers[name]);
          delete fingers[name];
        }
      } else {
        const handle = fingers[finger];
        if (!handle) throw new Error('finger ' + finger + ' is not down');
        if (action === 'move') {
          await handle.move(x, y);
        } else {
          await handle.end();
          delete fingers[finger];
        }
      }
      return {};
    },
    async latency({ source, x, points, within }) {
      // Up from the lower half of the field, down from the upper half, so
      // that the paddle never stands at a wall.
      const top = await page.evaluate((column) => window.__vellantoArm(column), x);
      const point = points[top >= 262 ? 0 : 1];
      // At a time of its own within a 60 Hz display's frame, as a player's
      // input comes, not in step with the last answer.
      await new Promise((resolve) => setTimeout(resolve, Math.random() * 1000 / 60));
      let finger = null;
      if (source === 'key') {
        await page.keyboard.down(point);
      } else {
        finger = await page.touchscreen.touchStart(point[0], point[1]);
      }
      try {
        const shown = await page.waitForFunction(() => window.__vellantoShown(),
                                                 { polling: 5, timeout: within });
        return (await shown.jsonValue());
      } finally {
        if (finger) await finger.end(); else await page.keyboard.up(point);
      }
    },
    async reload() {
      await page.reload({ waitUntil: 'load' });
      return {};
    },
    async app() {
      if (kind !== 'chromium') throw new Error('no app manifest reader in ' + kind);
      const session = await page.createCDPSession();
      const manifest = await session.send('Page.getAppManifest');
      const installable = await session.send('Page.getInstallabilityErrors');
      await session.detach();
      return {
        manifest: { url: manifest.url, errors: manifest.errors, parsed: manifest.manifest || null },
        installable: installable.installabilityErrors,
      };
    },
    async screenshot({ path }) {
      await page.screenshot({ path });
      return {};
    },
    async hide() {
      cover = cover || await browser.newPage();
      await cover.bringToFront();
      // Polled on a timer: a hidden tab gets no animation frames, which is
      // what the wait would otherwise poll on.
      await page.waitForFunction(() => document.hidden, { polling: 10 });
      await page.evaluate(() => window.__vellantoTickWhileHidden(true));
      return {};
    },
    async show() {
      await page.bringToFront();
      await page.waitForFunction(() => !document.hidden, { polling: 10 });
      await page.evaluate(() => window.__vellantoTickWhileHidden(false));
      return {};
    },
    async eval({ expr, inner }) {
      const value = await target(inner).evaluate(expr);
      return { value: value === undefined ? null : value };
    },
    async requests() {
      return { urls: requests };
    },
    async console() {
      return { lines: consoleLines };
    },
    async close() {
      if (browser) await browser.close();
      browser = null;
      return {};
    },
  };

  const lines = readline.createInterface({ input: process.stdin });
  for await (const line of lines) {
    let reply;
    try {
      const request = JSON.parse(line);
      const handler = handlers[request.op];
      if (!handler) throw new Error('no such request: ' + request.op);
      reply = { ok: true, ...(await handler(request)) };
    } catch (e) {
      reply = { ok: false, error: String(e && e.stack || e) };
    }
    process.stdout.write(JSON.stringify(reply) + '\n');
    if (reply.ok && JSON.parse(line).op === 'close') break;
  }
  if (browser) await browser.close();
}

main().then(() => process.exit(0), (e) => {
  process.stderr.write(String(e && e.stack || e) + '\n');
  process.exit(1);
});
