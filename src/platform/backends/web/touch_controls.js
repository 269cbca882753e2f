// The page's touch controls: a pad that walks and turns (sliding the thumb holds two directions), Jump, Start and
// information buttons, and the picture itself as the camera's drag area (a tap on it is Enter). Each control is its
// own input of the backend's key-source merge, so the game sees the keys the keyboard gives and nothing else.
(function() {
  'use strict';
  // Virtual keys, event kinds and the touch controls' input numbers (input/key_sources.h: TOUCH_INPUT_BASE + n).
  var VK_LBUTTON = 0x01, VK_RETURN = 0x0D, VK_SHIFT = 0x10, VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27,
      VK_DOWN = 0x28, VK_NUMPAD0 = 0x60;
  var KEY_DOWN = 1, KEY_UP = 2, BUTTON_DOWN = 4, BUTTON_UP = 5;
  var TOUCH_INPUT_BASE = 0x3000;
  // A press is held for at least this many presented frames, so a quick tap is seen by the game's poll.
  var MIN_HELD_FRAMES = 2;
  // The pad: no direction within this part of its radius; a direction holds within 67.5 degrees of its axis,
  // so the diagonals hold two.
  var PAD_DEAD_ZONE = 0.22;
  var DIAGONAL_SLOPE = Math.tan(67.5 * Math.PI / 180);
  // A touch on the picture that ends this soon and this close to where it began is a tap (Enter).
  var TAP_MS = 300;
  var TAP_TRAVEL_PX = 12;

  function game() { return window.Module && Module.qvInput ? Module : null; }

  // One key held by one control: down while touched, and up once let go, but never before MIN_HELD_FRAMES frames.
  function Hold(virtualKey, input, element) {
    this.key = virtualKey;
    this.input = TOUCH_INPUT_BASE + input;
    this.element = element;
    this.down = false;
    this.ready = false;
    this.letGo = false;
  }
  Hold.prototype.set = function(down) {
    var m = game();
    if (!m) return;
    var button = this.key === VK_LBUTTON;
    var p = m.qvPointer();
    if (down) {
      this.letGo = false;
      if (!this.down) {
        var self = this;
        this.down = true;
        this.ready = false;
        m.qvInput(button ? BUTTON_DOWN : KEY_DOWN, this.key, p[0], p[1], this.input);
        m.qvAfterFrames(MIN_HELD_FRAMES, function() {
          self.ready = true;
          if (self.letGo) self.set(false);
        });
      }
    } else if (this.down && !this.ready) {
      this.letGo = true;
    } else if (this.down) {
      this.down = false;
      this.letGo = false;
      m.qvInput(button ? BUTTON_UP : KEY_UP, this.key, p[0], p[1], this.input);
    }
    if (this.element) this.element.classList.toggle('held', this.down && !this.letGo);
  };
  // The backend let go of everything (the page paused): forget without a word.
  Hold.prototype.forget = function() {
    this.down = this.ready = this.letGo = false;
    if (this.element) this.element.classList.remove('held');
  };
  // Pressed and let go (an activation by keyboard or assistive technology): held for the minimum.
  Hold.prototype.pulse = function() { this.set(true); this.set(false); };

  var canvas = document.getElementById('canvas');
  var holds = [];
  function hold(virtualKey, input, element) {
    var h = new Hold(virtualKey, input, element);
    holds.push(h);
    return h;
  }
  var up = hold(VK_UP, 1, document.getElementById('pad-up'));
  var down = hold(VK_DOWN, 2, document.getElementById('pad-down'));
  var left = hold(VK_LEFT, 3, document.getElementById('pad-left'));
  var right = hold(VK_RIGHT, 4, document.getElementById('pad-right'));
  var camera = hold(VK_LBUTTON, 8, null);
  var tap = hold(VK_RETURN, 9, null);
  window.addEventListener('quorvane-pause', function() {
    holds.forEach(function(h) { h.forget(); });
    padPointer = cameraTouch = null;
  });

  // Focus goes back to the picture, so a keyboard plugged in later reaches the game.
  function refocus() { if (document.activeElement && document.activeElement !== canvas) canvas.focus({ preventScroll: true }); }

  // The pad: one finger at a time, its place against the pad's centre choosing up to two directions.
  var pad = document.getElementById('pad');
  var padPointer = null;
  function steer(e) {
    var r = pad.getBoundingClientRect();
    var dx = (e.clientX - (r.left + r.width / 2)) / (r.width / 2);
    var dy = (e.clientY - (r.top + r.height / 2)) / (r.height / 2);
    var off = Math.sqrt(dx * dx + dy * dy) < PAD_DEAD_ZONE;
    up.set(!off && dy < 0 && Math.abs(dx) < -dy * DIAGONAL_SLOPE);
    down.set(!off && dy > 0 && Math.abs(dx) < dy * DIAGONAL_SLOPE);
    left.set(!off && dx < 0 && Math.abs(dy) < -dx * DIAGONAL_SLOPE);
    right.set(!off && dx > 0 && Math.abs(dy) < dx * DIAGONAL_SLOPE);
  }
  function padRelease() { [up, down, left, right].forEach(function(h) { h.set(false); }); padPointer = null; refocus(); }
  pad.addEventListener('pointerdown', function(e) {
    e.preventDefault();
    if (padPointer !== null) return;
    padPointer = e.pointerId;
    pad.setPointerCapture(e.pointerId);
    steer(e);
  });
  pad.addEventListener('pointermove', function(e) { if (e.pointerId === padPointer) steer(e); });
  pad.addEventListener('pointerup', function(e) { if (e.pointerId === padPointer) padRelease(); });
  pad.addEventListener('pointercancel', function(e) { if (e.pointerId === padPointer) padRelease(); });
  [[up, 'pad-up'], [down, 'pad-down'], [left, 'pad-left'], [right, 'pad-right']].forEach(function(pair) {
    document.getElementById(pair[1]).addEventListener('click', function(e) { if (e.detail === 0) pair[0].pulse(); });
  });

  // The buttons: held while touched.
  function button(id, virtualKey, input) {
    var element = document.getElementById(id);
    var h = hold(virtualKey, input, element);
    element.addEventListener('pointerdown', function(e) {
      e.preventDefault();
      element.setPointerCapture(e.pointerId);
      h.set(true);
    });
    var release = function() { h.set(false); refocus(); };
    element.addEventListener('pointerup', release);
    element.addEventListener('pointercancel', release);
    element.addEventListener('click', function(e) { if (e.detail === 0) h.pulse(); });
  }
  button('touch-jump', VK_SHIFT, 5);
  button('touch-start', VK_RETURN, 6);
  button('touch-info', VK_NUMPAD0, 7);

  // The picture: a finger holds the left button with the pointer at the centre and moves it as it drags, as the
  // mouse looks around; a tap is Enter. The mouse keeps its own handling (library_quorvane.js).
  var cameraTouch = null;
  canvas.addEventListener('pointerdown', function(e) {
    if (e.pointerType === 'mouse' || !game()) return;
    e.preventDefault();  // no mouse events made up from the touch
    if (cameraTouch !== null) return;
    cameraTouch = { id: e.pointerId, x: e.clientX, y: e.clientY, t: performance.now(), moved: false };
    canvas.setPointerCapture(e.pointerId);
    Module.qvMovePointer(canvas.width / 2, canvas.height / 2);
    camera.set(true);
  });
  canvas.addEventListener('pointermove', function(e) {
    if (!cameraTouch || e.pointerId !== cameraTouch.id) return;
    var dx = e.clientX - cameraTouch.x, dy = e.clientY - cameraTouch.y;
    if (Math.abs(dx) > TAP_TRAVEL_PX || Math.abs(dy) > TAP_TRAVEL_PX) cameraTouch.moved = true;
    var s = Module.qvClientScale();
    Module.qvMovePointer(canvas.width / 2 + dx * s, canvas.height / 2 + dy * s);
  });
  function cameraEnd(e, finished) {
    if (!cameraTouch || e.pointerId !== cameraTouch.id) return;
    var wasTap = finished && !cameraTouch.moved && performance.now() - cameraTouch.t < TAP_MS;
    cameraTouch = null;
    camera.set(false);
    if (wasTap) tap.pulse();
  }
  canvas.addEventListener('pointerup', function(e) { cameraEnd(e, true); });
  canvas.addEventListener('pointercancel', function(e) { cameraEnd(e, false); });

  // The layer shows on a touch screen and goes with a mouse or a keyboard.
  function useTouch(on) { document.body.classList.toggle('touch', on); }
  useTouch(window.matchMedia && window.matchMedia('(pointer: coarse)').matches);
  window.addEventListener('pointerdown', function(e) {
    if (e.pointerType === 'touch') useTouch(true);
    else if (e.pointerType === 'mouse') useTouch(false);
  }, true);
  window.addEventListener('keydown', function(e) {
    if (/^(Arrow|Shift|Enter|Numpad)/.test(e.code)) useTouch(false);
  }, true);
})();
