// The page around the game: the legend under or beside the field, the keys
// the game reads, touches and gamepads turned into those keys, full screen,
// and the service worker that keeps the page for offline play.
(function () {
  'use strict';
  var canvas = document.getElementById('canvas');
  var stage = document.getElementById('stage');
  var fullButton = document.getElementById('full');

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

  function onKey(event) {
    if (!playing) return;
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

  var fingers = {};  // pointerId: the key it holds
  function follow(event) {
    var id = 'finger' + event.pointerId;
    var key = zoneAt(event.clientX, event.clientY);
    if (fingers[event.pointerId] !== key) {
      if (fingers[event.pointerId]) hold(id, fingers[event.pointerId], false);
      fingers[event.pointerId] = key;
      hold(id, key, true);
    }
  }
  function lift(event) {
    if (fingers[event.pointerId] === undefined) return;
    hold('finger' + event.pointerId, fingers[event.pointerId], false);
    delete fingers[event.pointerId];
  }
  stage.addEventListener('pointerdown', function (event) {
    if (event.target.closest('button')) return;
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
  // The first gamepad steers red and the second blue, with the left stick or
  // the d-pad (buttons 12 and 13 of the standard mapping).
  var PAD_KEYS = [['a', 'z'], ['up', 'down']];
  function pressed(button) {
    return !!button && (typeof button === 'object' ? button.pressed : button > 0.5);
  }
  function pollPads() {
    if (!playing) return;
    var pads = [];
    try {
      var all = navigator.getGamepads ? navigator.getGamepads() : [];
      for (var i = 0; i < all.length; i++) {
        if (all[i] && all[i].connected !== false) pads.push(all[i]);
      }
    } catch (e) {
      // A frame not allowed the gamepads: none.
    }
    for (var p = 0; p < PAD_KEYS.length; p++) {
      var pad = pads[p];
      var axis = pad && pad.axes && pad.axes.length > 1 ? pad.axes[1] : 0;
      var buttons = (pad && pad.buttons) || [];
      hold('pad' + p, PAD_KEYS[p][0], !!pad && (axis < -0.5 || pressed(buttons[12])));
      hold('pad' + p, PAD_KEYS[p][1], !!pad && (axis > 0.5 || pressed(buttons[13])));
    }
    requestAnimationFrame(pollPads);
  }
  requestAnimationFrame(pollPads);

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
  if ('serviceWorker' in navigator) {
    window.addEventListener('load', function () {
      navigator.serviceWorker.register('sw.js').catch(function (e) {
        console.warn('No offline copy: ' + e);
      });
    });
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
  document.getElementById('again').addEventListener('click', function () {
    location.reload();
  });

  window.Module = {
    canvas: canvas,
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
      ended('abort');
      show('stopped', 'The game stopped: ' + what + '. Reload the page to play again.');
    }
  };
})();
