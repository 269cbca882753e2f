// The page's half of the browser backend (web_backend.cpp): canvas, input queue, clock and the message box
// dialog. Event kinds and virtual-key codes are the backend's (Close 0, KeyDown 1, KeyUp 2, MouseMove 3,
// ButtonDown 4, ButtonUp 5; VK_* as Windows numbers them).
mergeInto(LibraryManager.library, {
  $QV: {
    events: [],
    canvas: null,
    context: null,
    image: null,
    epoch: 0,
    // Physical keys (KeyboardEvent.code), so numeric-pad 0 is VK_NUMPAD0 with Num Lock on or off.
    virtualKey: function(code) {
      var m;
      if ((m = /^Key([A-Z])$/.exec(code))) return m[1].charCodeAt(0);
      if ((m = /^Digit([0-9])$/.exec(code))) return 0x30 + (+m[1]);
      if ((m = /^Numpad([0-9])$/.exec(code))) return 0x60 + (+m[1]);
      if ((m = /^F([0-9]+)$/.exec(code)) && +m[1] >= 1 && +m[1] <= 12) return 0x6F + (+m[1]);
      var table = {
        ArrowLeft: 0x25, ArrowUp: 0x26, ArrowRight: 0x27, ArrowDown: 0x28,
        ShiftLeft: 0x10, ShiftRight: 0x10, ControlLeft: 0x11, ControlRight: 0x11, AltLeft: 0x12, AltRight: 0x12,
        Enter: 0x0D, NumpadEnter: 0x0D, Escape: 0x1B, Space: 0x20, Tab: 0x09, Backspace: 0x08, Insert: 0x2D
      };
      return table[code] || 0;
    },
    // Client pixels of the 640 x 480 window from page coordinates (the canvas is scaled to the page).
    clientPoint: function(e) {
      var r = QV.canvas.getBoundingClientRect();
      var x = Math.floor((e.clientX - r.left) * QV.canvas.width / Math.max(1, r.width));
      var y = Math.floor((e.clientY - r.top) * QV.canvas.height / Math.max(1, r.height));
      return [x, y];
    },
    push: function(kind, key, x, y) { QV.events.push([kind, key, x, y]); },
    dialogOpen: function() { return !!(Module.qvDialog && Module.qvDialog.open); }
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
    var t = UTF8ToString(title);
    if (t) document.title = t;
    // Keys the game uses must not scroll the page or move the focus.
    var claimed = function(e, key) {
      return key !== 0 && !e.ctrlKey && !e.metaKey;
    };
    window.addEventListener('keydown', function(e) {
      if (QV.dialogOpen()) return;
      var key = QV.virtualKey(e.code);
      if (claimed(e, key)) e.preventDefault();
      if (key && !e.repeat) QV.push(1, key, 0, 0);
    });
    // Releases always reach the game (a key let go while a box is open would otherwise stay down); presses
    // made in a box are the box's.
    window.addEventListener('keyup', function(e) {
      var key = QV.virtualKey(e.code);
      if (claimed(e, key)) e.preventDefault();
      if (key) QV.push(2, key, 0, 0);
    });
    canvas.addEventListener('mousemove', function(e) {
      var p = QV.clientPoint(e);
      QV.push(3, 0, p[0], p[1]);
    });
    var button = function(b) { return b === 0 ? 0x01 : b === 2 ? 0x02 : b === 1 ? 0x04 : 0; };
    canvas.addEventListener('mousedown', function(e) {
      var p = QV.clientPoint(e), key = button(e.button);
      if (key) { e.preventDefault(); QV.push(3, 0, p[0], p[1]); QV.push(4, key, p[0], p[1]); }
      canvas.focus();
    });
    window.addEventListener('mouseup', function(e) {
      var key = button(e.button);
      if (key) { var p = QV.clientPoint(e); QV.push(5, key, p[0], p[1]); }
    });
    canvas.addEventListener('contextmenu', function(e) { e.preventDefault(); });
    // A key held when the tab loses focus would otherwise stay down for the game.
    window.addEventListener('blur', function() {
      [0x25, 0x26, 0x27, 0x28, 0x10, 0x11, 0x12, 0x20, 0x0D, 0x60].forEach(function(k) { QV.push(2, k, 0, 0); });
    });
    return 1;
  },

  qv_web_poll__deps: ['$QV'],
  qv_web_poll: function(kind, key, x, y) {
    var e = QV.events.shift();
    if (!e) return 0;
    HEAP32[kind >> 2] = e[0];
    HEAP32[key >> 2] = e[1];
    HEAP32[x >> 2] = e[2];
    HEAP32[y >> 2] = e[3];
    return 1;
  },

  qv_web_now_ms: function() { return performance.now(); },

  qv_web_epoch_ms__deps: ['$QV'],
  qv_web_epoch_ms: function() { return QV.epoch; },

  qv_web_present__deps: ['$QV'],
  qv_web_present: function(pixels, width, height, pitch) {
    if (!QV.context || width !== QV.image.width || height !== QV.image.height) return 0;
    var out = QV.image.data;
    // X8R8G8B8 little-endian rows: bytes B, G, R, X.
    for (var y = 0; y < height; ++y) {
      var src = pixels + y * pitch, dst = y * width * 4;
      for (var x = 0; x < width; ++x, src += 4, dst += 4) {
        out[dst] = HEAPU8[src + 2];
        out[dst + 1] = HEAPU8[src + 1];
        out[dst + 2] = HEAPU8[src];
        out[dst + 3] = 255;
      }
    }
    QV.context.putImageData(QV.image, 0, 0);
    if (Module.qvFrame) Module.qvFrame();
    return 1;
  },

  // One turn of the browser's event loop (Asyncify), through a message port: a timer would be clamped to
  // 4 ms once nested and make the game's 30 ms frames late.
  qv_web_yield__deps: ['$QV'],
  qv_web_yield: function() {
    return Asyncify.handleSleep(function(wakeUp) {
      if (!QV.port) {
        var channel = new MessageChannel();
        QV.port = channel.port2;
        channel.port1.onmessage = function() { var w = QV.wake; QV.wake = null; if (w) w(0); };
      }
      QV.wake = wakeUp;
      QV.port.postMessage(0);
    });
  },

  // Sleeps (Asyncify) until the dialog is closed by its OK button, Enter or Escape.
  qv_web_message_box__deps: ['$QV'],
  qv_web_message_box: function(caption, text, style) {
    var c = UTF8ToString(caption), t = UTF8ToString(text);
    return Asyncify.handleSleep(function(wakeUp) {
      if (!Module.qvShowBox) { console.log(c + ': ' + t); wakeUp(0); return; }
      Module.qvShowBox(c, t, style, function() { wakeUp(0); });
    });
  }
});
