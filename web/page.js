// The page around the game: the legend under or beside the field, the keys
// the game reads, touches and gamepads turned into those keys, full screen,
// the service worker that keeps the page for offline play, and what the page
// says when one of its files cannot be had.
(function () {
  'use strict';
  var canvas = document.getElementById('canvas');
  var stage = document.getElementById('stage');
  var fullButton = document.getElementById('full');
  var script = document.currentScript;
  // The line that speaks for this script when it does not run.
  document.getElementById('unscripted').remove();

  // -- the keys ------------------------------------------------------------
  // Emscripten's SDL listens for key events on Module.keyboardListeningElement
  // and cancels the browser's default for every one it hears. It is given this
  // stand-in instead, and hears what the page passes on: every key while the
  // game runs, as a plain object whose default it cannot cancel. The page
  // itself keeps from the browser only the game's keys and the ones that
  // would scroll the page, and once the game has ended, none.
  var sdlHandlers = {};
  var sdlKeys = {
    addEventListener: function (type, handler) { sdlHandlers[type] = handler; },
    removeEventListener: function (type) { delete sdlHandlers[type]; }
  };
  // The game's keys by name, as their key codes.
  var CODES = {a: 65, z: 90, up: 38, down: 40};
  var GAME_CODES = {65: 'a', 90: 'z', 38: 'up', 40: 'down', 27: 'escape'};
  // Space, Page Up and Down, End, Home, Left and Right.
  var SCROLL_CODES = {32: 1, 33: 1, 34: 1, 35: 1, 36: 1, 37: 1, 39: 1};
  var playing = true;

  function toSdl(type, keyCode, location) {
    var handler = sdlHandlers[type];
    if (handler && playing) {
      handler({type: type, keyCode: keyCode, location: location || 0, charCode: 0,
               preventDefault: function () {}});
    }
  }

  // A paddle key is held while any of its sources holds it: the keyboard, a
  // finger, a gamepad. The game hears a press when the first source takes
  // it and a release when the last lets it go.
  var holders = {a: {}, z: {}, up: {}, down: {}};
  function hold(source, key, on) {
    if (on && !playing) return;
    var by = holders[key];
    var before = Object.keys(by).length > 0;
    if (on) by[source] = true; else delete by[source];
    var now = Object.keys(by).length > 0;
    if (now !== before) {
      toSdl(now ? 'keydown' : 'keyup', CODES[key]);
      var zone = document.getElementById('zone-' + key);
      if (zone) zone.classList.toggle('held', now);
    }
  }
  function releaseAll(prefix) {
    for (var key in holders) {
      for (var source in holders[key]) {
        if (!prefix || source.indexOf(prefix) === 0) hold(source, key, false);
      }
    }
  }

  // What an input method takes (keyCode 229, "Process") names no key: its
  // release would never come, so whatever the keyboard holds is let go.
  var CODE_NAMES = {KeyA: 'a', KeyZ: 'z', ArrowUp: 'up', ArrowDown: 'down'};
  function onKey(event) {
    if (!playing) return;
    if (event.keyCode === 229 || event.isComposing) {
      var named = CODE_NAMES[event.code];
      if (event.type === 'keyup' && named) hold('keyboard', named, false);
      else releaseAll('keyboard');
      return;
    }
    var name = GAME_CODES[event.keyCode];
    var activates = event.target && event.target.closest &&
      event.target.closest('button') && (event.keyCode === 13 || event.keyCode === 32);
    if (activates) return;  // Enter and Space belong to a focused button
    var shortcut = event.ctrlKey || event.altKey || event.metaKey;
    if ((name || SCROLL_CODES[event.keyCode]) && !shortcut) event.preventDefault();
    if (name && CODES[name] !== undefined) {
      hold('keyboard', name, event.type === 'keydown');
    } else {
      toSdl(event.type, event.keyCode, event.location);
    }
  }
  document.addEventListener('keydown', onKey);
  document.addEventListener('keyup', onKey);
  window.addEventListener('blur', function () { releaseAll('keyboard'); });
  document.addEventListener('compositionstart', function () { releaseAll('keyboard'); });
  document.addEventListener('compositionend', function () { releaseAll('keyboard'); });

  // -- touches -------------------------------------------------------------
  // The stage is cut into four hold zones at the field's middle lines: the
  // left half steers red, the right half blue, the upper part up and the
  // lower part down. Each finger (a pointer of its own) holds the key of the
  // zone it is in, and changes key when it slides into another zone.
  var zones = document.querySelectorAll('.zone');
  function zoneAt(x, y) {
    var box = canvas.getBoundingClientRect();
    var up = y < box.top + box.height / 2;
    if (x < box.left + box.width / 2) return up ? 'a' : 'z';
    return up ? 'up' : 'down';
  }
  function placeZones() {
    var stageBox = stage.getBoundingClientRect();
    var box = canvas.getBoundingClientRect();
    // Scaled up, every pixel stays a sharp block; scaled down, the browser
    // blends them, or it would drop rows and columns, and with them the walls.
    canvas.classList.toggle('shrunk', box.width < canvas.width);
    var x = box.left + box.width / 2 - stageBox.left;
    var y = box.top + box.height / 2 - stageBox.top;
    var places = {a: [0, 0, x, y], z: [0, y, x, stageBox.height - y],
                  up: [x, 0, stageBox.width - x, y],
                  down: [x, y, stageBox.width - x, stageBox.height - y]};
    for (var i = 0; i < zones.length; i++) {
      var place = places[zones[i].dataset.key];
      var style = zones[i].style;
      style.left = place[0] + 'px'; style.top = place[1] + 'px';
      style.width = place[2] + 'px'; style.height = place[3] + 'px';
    }
  }
  // Shown on a touch screen, and from the first touch on any other.
  function useTouch() {
    if (document.documentElement.classList.contains('touch')) return;
    document.documentElement.classList.add('touch');
    for (var i = 0; i < zones.length; i++) zones[i].hidden = false;
    placeZones();
  }
  if ((window.matchMedia && matchMedia('(any-pointer: coarse)').matches) ||
      navigator.maxTouchPoints > 0) {
    useTouch();
  }
  placeZones();
  window.addEventListener('resize', placeZones);
  if (window.ResizeObserver) new ResizeObserver(placeZones).observe(canvas);

  // A finger holds the key of the zone it is over, or none ('') while it is
  // over a button: one that lands on the full-screen button steers once it
  // slides off it.
  var fingers = {};  // pointerId: the key it holds
  function follow(event) {
    var id = 'finger' + event.pointerId;
    var over = document.elementFromPoint(event.clientX, event.clientY);
    var key = over && over.closest('button') ? '' : zoneAt(event.clientX, event.clientY);
    if (fingers[event.pointerId] !== key) {
      if (fingers[event.pointerId]) hold(id, fingers[event.pointerId], false);
      fingers[event.pointerId] = key;
      if (key) hold(id, key, true);
    }
  }
  function lift(event) {
    if (fingers[event.pointerId] === undefined) return;
    if (fingers[event.pointerId]) hold('finger' + event.pointerId, fingers[event.pointerId], false);
    delete fingers[event.pointerId];
  }
  stage.addEventListener('pointerdown', function (event) {
    if (event.target.closest('button')) {
      if (event.pointerType !== 'mouse' && playing) fingers[event.pointerId] = '';
      return;
    }
    // SDL cancels the mouse-down default, and with it the focus a click gives;
    // inside a frame the keys would then go elsewhere. The page gives it.
    event.preventDefault();
    canvas.focus();
    if (event.pointerType === 'mouse' || !playing) return;
    useTouch();
    follow(event);
  });
  stage.addEventListener('pointermove', function (event) {
    if (fingers[event.pointerId] !== undefined) follow(event);
  });
  window.addEventListener('pointerup', lift);
  window.addEventListener('pointercancel', lift);
  stage.addEventListener('contextmenu', function (event) { event.preventDefault(); });
  window.addEventListener('load', function () { canvas.focus(); });
  canvas.focus();

  // -- gamepads ------------------------------------------------------------
  // The first gamepad the page sees steers red and the second blue, with the
  // left stick or the d-pad (buttons 12 and 13 of the standard mapping). Each
  // keeps its seat by its Gamepad.index while it is connected; one that
  // leaves lets its keys go and frees its seat for the next pad to come. The
  // pads are read on each animation frame only while one is connected.
  var PAD_KEYS = [['a', 'z'], ['up', 'down']];
  var seats = [null, null];  // the Gamepad.index in each seat, red's and blue's
  var polling = false;
  function pressed(button) {
    return !!button && (typeof button === 'object' ? button.pressed : button > 0.5);
  }
  function padList() {
    try {
      return (navigator.getGamepads && navigator.getGamepads()) || [];
    } catch (e) {
      return [];  // a frame not allowed the gamepads: none
    }
  }
  function seat(index) {
    if (seats.indexOf(index) < 0 && seats.indexOf(null) >= 0) seats[seats.indexOf(null)] = index;
  }
  function unseat(index) {
    var place = seats.indexOf(index);
    if (place < 0) return;
    seats[place] = null;
    hold('pad' + index, PAD_KEYS[place][0], false);
    hold('pad' + index, PAD_KEYS[place][1], false);
  }
  function pollPads() {
    polling = false;
    if (!playing) return;
    var all = padList();
    for (var place = 0; place < seats.length; place++) {
      var index = seats[place];
      if (index === null) continue;
      var pad = all[index];
      if (!pad || pad.connected === false) {
        unseat(index);
        continue;
      }
      var axis = pad.axes && pad.axes.length > 1 ? pad.axes[1] : 0;
      var buttons = pad.buttons || [];
      hold('pad' + index, PAD_KEYS[place][0], axis < -0.5 || pressed(buttons[12]));
      hold('pad' + index, PAD_KEYS[place][1], axis > 0.5 || pressed(buttons[13]));
    }
    watchPads();
  }
  function watchPads() {
    if (!polling && playing && (seats[0] !== null || seats[1] !== null)) {
      polling = true;
      requestAnimationFrame(pollPads);
    }
  }
  window.addEventListener('gamepadconnected', function (event) {
    seat(event.gamepad.index);
    watchPads();
  });
  window.addEventListener('gamepaddisconnected', function (event) {
    unseat(event.gamepad.index);
  });
  // Pads the browser showed this page before it loaded (a reload) come with
  // no event.
  Array.prototype.forEach.call(padList(), function (pad) {
    if (pad && pad.connected !== false) seat(pad.index);
  });
  watchPads();

  // -- full screen ---------------------------------------------------------
  // The stage goes full screen, the field, its zones and the legend with it.
  function fullElement() {
    return document.fullscreenElement || document.webkitFullscreenElement || null;
  }
  if (document.fullscreenEnabled || document.webkitFullscreenEnabled) fullButton.hidden = false;
  fullButton.addEventListener('click', function () {
    var done;
    if (fullElement()) {
      done = (document.exitFullscreen || document.webkitExitFullscreen).call(document);
    } else {
      done = (stage.requestFullscreen || stage.webkitRequestFullscreen).call(stage);
    }
    if (done && done.catch) done.catch(function () {});
    canvas.focus();
  });
  function fullChanged() {
    fullButton.setAttribute('aria-pressed', fullElement() ? 'true' : 'false');
    fullButton.title = fullElement() ? 'Leave full screen' : 'Full screen';
    placeZones();
  }
  document.addEventListener('fullscreenchange', fullChanged);
  document.addEventListener('webkitfullscreenchange', fullChanged);

  // -- offline -------------------------------------------------------------
  // A frame sandboxed without allow-same-origin has no origin of its own,
  // and no service worker: it plays without offline play, when its server
  // lets it fetch the game's files at all.
  var sandboxed = window.origin === 'null';
  if (!sandboxed && 'serviceWorker' in navigator) {
    window.addEventListener('load', function () {
      navigator.serviceWorker.register('sw.js', {updateViaCache: 'none'}).catch(function (e) {
        console.warn('No offline copy: ' + e);
      });
    });
  }

  // -- files that cannot be had --------------------------------------------
  // A file of the page that fails to load is named to the player with what
  // the server said of it, and what to do. The server is asked once more to
  // learn that; the service worker, when there is one, answers from a good
  // kept copy where it has one, so this is said only when there is none.
  var RIGHT_TYPES = {js: /(java|ecma)script/i, css: /^text\/css/i, wasm: /^application\/wasm/i};
  var blocked = '';  // what the page's security policy kept from running, if anything
  document.addEventListener('securitypolicyviolation', function (event) {
    blocked = event.blockedURI + ' ' + event.violatedDirective;
  });
  function fileName(url) {
    return url.replace(/[?#].*/, '').replace(/.*\//, '');
  }
  function why(name, response) {
    if (!response) {
      return sandboxed
        ? ['this page is in a frame whose sandbox lacks allow-same-origin, where the browser ' +
           'does not let it fetch ' + name,
           'the frame needs allow-same-origin in its sandbox, or a link to the game\'s own ' +
           'page instead: ' + location.href.replace(/[?#].*/, '')]
        : ['the server could not be reached for ' + name, null];
    }
    var said = response.status + (response.statusText ? ' ' + response.statusText : '');
    if (response.status === 404) {
      return [name + ' is missing on the server (' + said + ')', name + ' is missing'];
    }
    if (response.status === 409) return ['the site changed while the page was loading', null];
    if (!response.ok) return ['the server failed to send ' + name + ' (' + said + ')', null];
    var type = (response.headers.get('Content-Type') || 'no type').replace(/;.*/, '');
    var right = RIGHT_TYPES[name.replace(/.*\./, '')];
    if (right && !right.test(type)) {
      return ['the server sent ' + name + ' as ' + type + ', which the browser will not use',
              name + ' is sent with the wrong type (' + type + ')'];
    }
    if (/wasm-eval|wasm-unsafe-eval/.test(blocked) || (blocked && /\.wasm$/.test(name))) {
      return ['the site\'s Content-Security-Policy does not let the browser run the game',
              'its Content-Security-Policy needs \'wasm-unsafe-eval\' in script-src'];
    }
    return [name + ' did not load', null];
  }
  // fatal: the game cannot start; otherwise it plays on, and the line says so.
  // The first fatal failure is the one told.
  var failed = false;
  function cannotLoad(url, fatal) {
    if (fatal && failed) return;
    failed = failed || fatal;
    var name = fileName(url);
    var told = function (response) {
      var reason = why(name, response);
      var text = (fatal ? 'The game could not load: ' : 'The page is not whole: ') + reason[0] +
        '. ' + (fatal ? '' : 'The game plays, but the page may look wrong. ') +
        'Reload the page to try again; if this stays, tell the site\'s owner' +
        (reason[1] ? ' that ' + reason[1] : ' which file failed: ' + name) + '.';
      if (fatal) {
        ended('abort');
        show('stopped', text);
      } else {
        var notice = document.getElementById('notice');
        notice.textContent = text;
        notice.hidden = false;
      }
    };
    if (sandboxed) {
      told(null);
      return;
    }
    fetch(url, {cache: 'no-store', credentials: 'same-origin'}).then(told, function () {
      told(null);
    });
  }
  // A script or style sheet that fails fires its error at its element, where
  // only a listener that captures hears it.
  window.addEventListener('error', function (event) {
    var element = event.target;
    if (element && (element.tagName === 'SCRIPT' || element.tagName === 'LINK') &&
        (element.src || element.href)) {
      if (element.rel === 'manifest' || element.rel === 'icon') return;
      cannotLoad(element.src || element.href, element.tagName === 'SCRIPT');
    }
  }, true);
  // The style sheet has loaded, or failed, by the time this script runs.
  if (getComputedStyle(stage).position !== 'fixed') {
    var sheet = document.querySelector('link[rel=stylesheet]');
    if (sheet) cannotLoad(sheet.href, false);
  }

  // -- the game ------------------------------------------------------------
  // How the game ended, for a test to read: an exit status, or "abort".
  function ended(how) {
    playing = false;
    releaseAll();
    document.documentElement.dataset.exit = how;
  }
  function show(id, text) {
    var line = document.getElementById(id);
    if (text !== undefined) line.textContent = text;
    line.hidden = false;
    document.getElementById('keys').hidden = true;
    document.getElementById('touches').hidden = true;
    return line;
  }
  // The game names its players; the legend calls them by colour.
  var colours = {'Player 1': 'red', 'Player 2': 'blue'};
  // A tap on Play again counts whatever other fingers do: the browser makes
  // no click of a tap while another finger is down.
  var again = document.getElementById('again');
  var tapping = {};  // pointerId: down on Play again
  again.addEventListener('click', function () { location.reload(); });
  again.addEventListener('pointerdown', function (event) {
    if (event.pointerType !== 'mouse') tapping[event.pointerId] = true;
  });
  again.addEventListener('pointerup', function (event) {
    var over = document.elementFromPoint(event.clientX, event.clientY);
    if (tapping[event.pointerId] && over && over.closest('#again')) location.reload();
  });
  window.addEventListener('pointercancel', function (event) { delete tapping[event.pointerId]; });

  var wasm = script && script.getAttribute('data-wasm');
  var started = false;
  // A WebAssembly that cannot be fetched at all (a sandboxed frame, the
  // server gone) leaves only a promise rejected with no one to hear it.
  window.addEventListener('unhandledrejection', function () {
    if (!started) cannotLoad(new URL(wasm || 'index.wasm', location.href).href, true);
  });
  // In a sandboxed frame that rejection is not even heard (the game's script
  // counts as another origin's there): the page asks for the WebAssembly
  // itself, as the game will, to learn whether it may.
  if (sandboxed) {
    var wasmUrl = new URL(wasm || 'index.wasm', location.href).href;
    fetch(wasmUrl, {method: 'HEAD'}).catch(function () { cannotLoad(wasmUrl, true); });
  }
  window.Module = {
    canvas: canvas,
    // The WebAssembly's name carries its release (web_site.cmake).
    locateFile: function (path, prefix) {
      return prefix + (path === 'index.wasm' && wasm ? wasm : path);
    },
    onRuntimeInitialized: function () { started = true; },
    keyboardListeningElement: sdlKeys,
    print: function (text) { console.log(text); },
    printErr: function (text) { console.warn(text); },
    // The game is won: its winner's bar blinks until Escape, and this line
    // stays after that.
    onWon: function (name, score) {
      var who = colours[name] ? name + ' (' + colours[name] + ')' : name;
      document.getElementById('result').textContent = who + ' wins ' + score + '.';
      show('over');
    },
    onExit: function (status) {
      ended(status);
      if (status === 0) {
        show('over');
        document.getElementById('again').focus();
      } else {
        show('stopped', 'The game stopped (status ' + status + '). Reload the page to play again.');
      }
    },
    onAbort: function (what) {
      if (!started) {
        cannotLoad(new URL(wasm || 'index.wasm', location.href).href, true);
        return;
      }
      ended('abort');
      show('stopped', 'The game stopped: ' + what + '. Reload the page to play again.');
    }
  };
})();
