// The browser end of the web tests: one page in a headless browser, Chromium
// (over the DevTools protocol) or Firefox (over WebDriver BiDi), driven by
// puppeteer-core, answering one JSON line for each JSON line it reads.
//
//   node bridge.js BROWSER [chromium|firefox]
//
// BROWSER is the browser's executable; the kind is chromium when not given.
// Requests ({"op": ...}) and what they answer besides {"ok": true}:
//   open {url, screen}    starts the browser (closing one started before) and loads
//                         the page, with the SDL_Flip and SDL_Delay counter; screen,
//                         when given, is {width, height, touch}: the page's window in
//                         CSS pixels, and with touch a phone's or tablet's touch screen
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

// Counts what the game asks of SDL, for the tests and the benchmark: frames
// shown (SDL_Flip) and waits by their milliseconds (SDL_Delay). The counter
// wraps the two functions in the page's WebAssembly imports, found by the
// names Emscripten gives them. A paused wait enters SDL_Delay twice: once to
// pause and once to resume. It also checks the page's wait rule frame by
// frame, a frame running from one flip to the next: zeroAfterWait counts the
// 0 ms waits made although the frame before waited, skipsInARow the frames
// that made no wait after a frame that made none either. A test that sets
// window.__vellantoFrameMs makes every frame last at least that long: the
// flip keeps the page busy until that many milliseconds have passed since the
// flip before, as a slow machine would. hiddenFlips counts the flips made
// while the tab was hidden, and hiddenTicks the turns that a timer of the
// counter's own got meanwhile (it runs only between a hide and a show): a
// hidden tab's timers still run, and those ticks show that the game had the
// chance to run frames.
function counter() {
  const counts = {
    flips: 0, delays: {}, wrapped: [], zeroAfterWait: 0, skipsInARow: 0, hiddenFlips: 0,
    hiddenTicks: 0,
  };
  window.__vellantoCounts = counts;
  window.__vellantoFrameMs = 0;
  let lastFlip = null;
  let waited = null;  // whether this frame waited; null before the first flip
  let waitedBefore = null;  // whether the frame before it did
  const wrappers = {
    _SDL_Flip: (f) => function (...args) {
      const least = window.__vellantoFrameMs;
      while (least > 0 && lastFlip !== null && performance.now() - lastFlip < least) {
        // busy, as a frame that takes this long would be
      }
      lastFlip = performance.now();
      counts.flips++;
      if (document.hidden) counts.hiddenFlips++;
      if (waited === false && waitedBefore === false) counts.skipsInARow++;
      waitedBefore = waited;
      waited = false;
      return f.apply(this, args);
    },
    _SDL_Delay: (f) => function (ms, ...rest) {
      counts.delays[ms] = (counts.delays[ms] || 0) + 1;
      if (ms === 0 && waited === false && waitedBefore === true) counts.zeroAfterWait++;
      if (waited !== null) waited = true;
      return f.call(this, ms, ...rest);
    },
  };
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
  async function openTab(url, screen) {
    page = await browser.newPage();
    if (screen) {
      await page.setViewport({
        width: screen.width, height: screen.height, hasTouch: !!screen.touch,
        isMobile: !!screen.touch && kind === 'chromium',
      });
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
    async open({ url, screen }) {
      if (browser) await browser.close();
      browser = await puppeteer.launch({
        executablePath,
        headless: true,
        defaultViewport: { width: 1000, height: 760 },
        ...LAUNCH[kind],
      });
      await openTab(url, screen);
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
