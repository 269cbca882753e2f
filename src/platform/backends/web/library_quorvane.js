// The page's half of the browser backend (web_backend.cpp): canvas, input queue, the game's clock and its pause,
// gamepads and the message box dialog. Event kinds and virtual-key codes are the backend's (Close 0, KeyDown 1,
// KeyUp 2, MouseMove 3, ButtonDown 4, ButtonUp 5, and the page's own 6: every input lets go; VK_* as Windows numbers
// them); each key or button event names its physical input (numbered as in input/key_sources.h).
mergeInto(LibraryManager.library, {
  $QV: {
    events: [],
    canvas: null,
    context: null,
    image: null,
    epoch: 0,
    presents: 0,
    afterFrames: [],
    // The pause: the game's clock stands still from pauseStart on; pausedTotal is every earlier pause's length.
    running: false,
    paused: false,
    pauseStart: 0,
    pausedTotal: 0,
    blurred: false,
    wake: null,
    // The mouse: the pointer the game sees, in client pixels, and whether the left button holds it.
    pointer: [0, 0],
    mouseHeld: false,
    // The gamepad: the pad in use (its index and name), its serial number, buttons a box swallowed.
    pad: '',
    padSerial: 0,
    padSwallowed: 0,
    // Input numbers (input/key_sources.h) and the kinds of events.
    KEYBOARD: 0,
    MOUSE: 0x1000,
    KEY_DOWN: 1,
    KEY_UP: 2,
    MOUSE_MOVE: 3,
    BUTTON_DOWN: 4,
    BUTTON_UP: 5,
    RELEASE_ALL: 6,
    VK_LBUTTON: 0x01,
    // The game's own keys, and nothing else: arrows, both Shifts, Enter on either keyboard, numeric-pad 0 (with Num
    // Lock on or off, as KeyboardEvent.code names the physical key). Each physical key is its own input.
    gameKeys: {
      ArrowLeft: [0x25, 1], ArrowUp: [0x26, 2], ArrowRight: [0x27, 3], ArrowDown: [0x28, 4],
      ShiftLeft: [0x10, 5], ShiftRight: [0x10, 6], Enter: [0x0D, 7], NumpadEnter: [0x0D, 8], Numpad0: [0x60, 9]
    },
    // Standard gamepad buttons that close a box: south and Start.
    PAD_CLOSES_BOX: (1 << 0) | (1 << 9),
    PAD_BUTTONS: 17,
    PAD_AXES: 4,
    STICK_FULL: 32767,
    BOX_PAD_POLL_MS: 50,

    // The game's clock: the page's, less the time spent paused.
    now: function() {
      return (QV.paused ? QV.pauseStart : performance.now()) - QV.pausedTotal;
    },
    // Client pixels of the 640 x 480 window from page coordinates (the canvas is scaled to the page), held to it.
    clientPoint: function(clientX, clientY) {
      var r = QV.canvas.getBoundingClientRect();
      var x = Math.floor((clientX - r.left) * QV.canvas.width / Math.max(1, r.width));
      var y = Math.floor((clientY - r.top) * QV.canvas.height / Math.max(1, r.height));
      return [Math.min(Math.max(x, 0), QV.canvas.width - 1), Math.min(Math.max(y, 0), QV.canvas.height - 1)];
    },
    // Client pixels per page pixel (the same both ways: the canvas keeps the picture's shape).
    clientScale: function() {
      return QV.canvas.width / Math.max(1, QV.canvas.getBoundingClientRect().width);
    },
    movePointer: function(x, y) {
      QV.pointer = [Math.min(Math.max(Math.round(x), 0), QV.canvas.width - 1),
                    Math.min(Math.max(Math.round(y), 0), QV.canvas.height - 1)];
      QV.push(QV.MOUSE_MOVE, 0, QV.pointer[0], QV.pointer[1], 0);
    },
    push: function(kind, key, x, y, input) { QV.events.push([kind, key, x, y, input]); },
    dialogOpen: function() { return !!(Module.qvDialog && Module.qvDialog.open); },
    // A focused page control (a button, a field) keeps its own keys.
    isControl: function(target) {
      return !!(target && target !== QV.canvas && target.closest && target.closest('button, input, select, textarea, a, dialog'));
    },

    // Pauses while the page is hidden or has lost the focus; resumes when it is visible and focused again (or on
    // a key or a touch on it, where the browser sends no focus event).
    updatePause: function() {
      var away = document.hidden || QV.blurred;
      if (away && !QV.paused && QV.running) QV.pause();
      else if (!away && QV.paused) QV.resume();
    },
    pause: function() {
      QV.paused = true;
      QV.pauseStart = performance.now();
      QV.mouseHeld = false;
      if (document.pointerLockElement === QV.canvas) document.exitPointerLock();
      QV.push(QV.RELEASE_ALL, 0, 0, 0, 0);
      window.dispatchEvent(new Event('quorvane-pause'));
      if (Module.qvPaused) Module.qvPaused(true);
    },
    resume: function() {
      QV.pausedTotal += performance.now() - QV.pauseStart;
      QV.paused = false;
      if (Module.qvPaused) Module.qvPaused(false);
      if (QV.wake) QV.post();
    },
    // The next turn of the browser's event loop wakes the game (unless it is paused by then).
    post: function() {
      if (!QV.port) {
        var channel = new MessageChannel();
        QV.port = channel.port2;
        channel.port1.onmessage = function() {
          if (QV.paused) return;  // resume() posts again
          var w = QV.wake;
          QV.wake = null;
          if (w) w(0);
        };
      }
      QV.port.postMessage(0);
    },

    // The first connected gamepad in the browser's standard layout.
    standardPad: function() {
      var pads = navigator.getGamepads ? navigator.getGamepads() : [];
      for (var i = 0; i < pads.length; ++i) {
        if (pads[i] && pads[i].connected && pads[i].mapping === 'standard') return pads[i];
      }
      return null;
    },
    padButtons: function(pad) {
      var mask = 0;
      for (var b = 0; b < Math.min(QV.PAD_BUTTONS, pad.buttons.length); ++b) {
        if (pad.buttons[b].pressed) mask |= 1 << b;
      }
      return mask;
    },
    // While a box is open the game polls nothing: south or Start pressed afresh closes the box, and stays
    // unseen by the game until it is let go.
    watchPadInBox: function() {
      var pad = QV.standardPad();
      var before = pad ? QV.padButtons(pad) : 0;
      var timer = setInterval(function() {
        if (!QV.dialogOpen()) { clearInterval(timer); return; }
        var p = QV.standardPad();
        var now = p ? QV.padButtons(p) : 0;
        var fresh = now & ~before & QV.PAD_CLOSES_BOX;
        before = now;
        if (fresh) {
          QV.padSwallowed |= fresh;
          clearInterval(timer);
          Module.qvDialog.close('ok');
        }
      }, QV.BOX_PAD_POLL_MS);
    }
  },

  qv_web_open__deps: ['$QV'],
  qv_web_open: function(title, width, height) {
    var canvas = Module.canvas;
    var context = canvas && canvas.getContext && canvas.getContext('2d');
    if (!context) {
      if (Module.qvFail) Module.qvFail('This browser gives the page no canvas to draw on.');
      return 0;
    }
    canvas.width = width;
    canvas.height = height;
    QV.canvas = canvas;
    QV.context = context;
    QV.image = context.createImageData(width, height);
    QV.epoch = Date.now() - performance.now();
    QV.running = true;
    var t = UTF8ToString(title);
    if (t) document.title = t;
    // What the page's own controls (touch_controls.js) use to reach the game.
    Module.qvInput = QV.push;
    Module.qvClientScale = QV.clientScale;
    Module.qvMovePointer = QV.movePointer;
    Module.qvPointer = function() { return QV.pointer.slice(); };
    Module.qvAfterFrames = function(frames, then) { QV.afterFrames.push([QV.presents + frames, then]); };
    Module.qvIsPaused = function() { return QV.paused; };

    var browserShortcut = function(e) { return e.ctrlKey || e.metaKey || e.altKey; };
    window.addEventListener('keydown', function(e) {
      if (QV.paused) { QV.blurred = false; QV.updatePause(); return; }  // the key wakes the page only
      if (QV.dialogOpen() || QV.isControl(e.target) || browserShortcut(e)) return;
      var key = QV.gameKeys[e.code];
      if (!key) return;  // Tab, F1-F12, Space, Escape ... stay the browser's
      e.preventDefault();  // the arrows would scroll the page
      if (!e.repeat) QV.push(QV.KEY_DOWN, key[0], 0, 0, QV.KEYBOARD + key[1]);
    });
    // Releases always reach the game (a key let go while a box is open would otherwise stay down); presses
    // made in a box are the box's. A release of a key the game never saw go down is dropped by the merge.
    window.addEventListener('keyup', function(e) {
      var key = QV.gameKeys[e.code];
      if (key) QV.push(QV.KEY_UP, key[0], 0, 0, QV.KEYBOARD + key[1]);
    });

    // The left button holds the pointer (pointer lock), so mouse-look goes on past the canvas's edge: the pointer
    // the game sees moves by the mouse's own motion, held to the client area as a window's would be.
    var lockRequest = function() {
      if (!canvas.requestPointerLock) return;
      try {
        var promise = canvas.requestPointerLock();
        if (promise && promise.catch) promise.catch(function() {});  // refused: the pointer stays free
      } catch (err) {
        // refused: the pointer stays free
      }
    };
    canvas.addEventListener('mousedown', function(e) {
      if (e.button !== 0) return;
      e.preventDefault();
      canvas.focus();
      if (QV.paused) { QV.blurred = false; QV.updatePause(); return; }
      var p = QV.clientPoint(e.clientX, e.clientY);
      QV.movePointer(p[0], p[1]);
      QV.mouseHeld = true;
      QV.push(QV.BUTTON_DOWN, QV.VK_LBUTTON, QV.pointer[0], QV.pointer[1], QV.MOUSE + e.button);
      lockRequest();
    });
    document.addEventListener('mousemove', function(e) {
      if (document.pointerLockElement === canvas) {
        var s = QV.clientScale();
        QV.movePointer(QV.pointer[0] + e.movementX * s, QV.pointer[1] + e.movementY * s);
      } else if (QV.mouseHeld || e.target === canvas) {
        var p = QV.clientPoint(e.clientX, e.clientY);
        QV.movePointer(p[0], p[1]);
      }
    });
    window.addEventListener('mouseup', function(e) {
      if (e.button !== 0 || !QV.mouseHeld) return;
      QV.mouseHeld = false;
      QV.push(QV.BUTTON_UP, QV.VK_LBUTTON, QV.pointer[0], QV.pointer[1], QV.MOUSE + e.button);
      if (document.pointerLockElement === canvas) document.exitPointerLock();
    });
    canvas.addEventListener('contextmenu', function(e) { e.preventDefault(); });

    // Hidden or unfocused, the run pauses: held keys let go, the clock stands still, no frame is computed.
    document.addEventListener('visibilitychange', QV.updatePause);
    window.addEventListener('blur', function() { QV.blurred = true; QV.updatePause(); });
    window.addEventListener('focus', function() { QV.blurred = false; QV.updatePause(); });
    window.addEventListener('pointerdown', function() {
      if (QV.paused) { QV.blurred = false; QV.updatePause(); }
    }, true);
    return 1;
  },

  qv_web_poll__deps: ['$QV'],
  qv_web_poll: function(kind, key, x, y, input) {
    var e = QV.events.shift();
    if (!e) return 0;
    HEAP32[kind >> 2] = e[0];
    HEAP32[key >> 2] = e[1];
    HEAP32[x >> 2] = e[2];
    HEAP32[y >> 2] = e[3];
    HEAP32[input >> 2] = e[4];
    return 1;
  },

  qv_web_now_ms__deps: ['$QV'],
  qv_web_now_ms: function() { return QV.now(); },

  qv_web_epoch_ms__deps: ['$QV'],
  qv_web_epoch_ms: function() { return QV.epoch; },

  qv_web_render_threads: function() { return Module.qvThreads || 1; },

  // One picture, already in the canvas's R, G, B, A order.
  qv_web_present__deps: ['$QV'],
  qv_web_present: function(rgba, width, height) {
    if (!QV.context || width !== QV.image.width || height !== QV.image.height) return 0;
    QV.image.data.set(HEAPU8.subarray(rgba, rgba + width * height * 4));
    QV.context.putImageData(QV.image, 0, 0);
    ++QV.presents;
    var due = QV.afterFrames.filter(function(a) { return a[0] <= QV.presents; });
    QV.afterFrames = QV.afterFrames.filter(function(a) { return a[0] > QV.presents; });
    due.forEach(function(a) { a[1](); });
    if (Module.qvFrame) Module.qvFrame();
    return 1;
  },

  // The gamepad, once a frame: its serial number (a new one whenever the pad in use changes), its buttons as a
  // mask by standard number and its four stick axes from -32768 to 32767. 1 while a standard pad is connected.
  qv_web_gamepad__deps: ['$QV'],
  qv_web_gamepad: function(serial, buttons, axes) {
    var pad = QV.standardPad();
    var name = pad ? pad.index + ':' + pad.id : '';
    if (name !== QV.pad) {
      QV.pad = name;
      ++QV.padSerial;
      QV.padSwallowed = 0;
    }
    HEAP32[serial >> 2] = QV.padSerial;
    if (!pad) return 0;
    var mask = QV.padButtons(pad);
    QV.padSwallowed &= mask;  // a swallowed button counts again once it is let go
    HEAP32[buttons >> 2] = mask & ~QV.padSwallowed;
    for (var a = 0; a < QV.PAD_AXES; ++a) {
      var v = a < pad.axes.length ? Math.max(-1, Math.min(1, pad.axes[a] || 0)) : 0;
      HEAP32[(axes >> 2) + a] = Math.round(v * QV.STICK_FULL);
    }
    return 1;
  },

  // One turn of the browser's event loop (Asyncify), through a message port: a timer would be clamped to
  // 4 ms once nested and make the game's 30 ms frames late. A paused page is woken only by its return.
  qv_web_yield__deps: ['$QV'],
  qv_web_yield: function() {
    return Asyncify.handleSleep(function(wakeUp) {
      QV.wake = wakeUp;
      if (!QV.paused) QV.post();
    });
  },

  // Sleeps (Asyncify) until the dialog is closed by its OK button, Enter, Escape or a gamepad's south or Start.
  qv_web_message_box__deps: ['$QV'],
  qv_web_message_box: function(caption, text, style) {
    var c = UTF8ToString(caption), t = UTF8ToString(text);
    return Asyncify.handleSleep(function(wakeUp) {
      if (!Module.qvShowBox) { console.log(c + ': ' + t); wakeUp(0); return; }
      Module.qvShowBox(c, t, style, function() { wakeUp(0); });
      QV.watchPadInBox();
    });
  }
});
