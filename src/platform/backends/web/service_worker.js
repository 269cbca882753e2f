// The page's service worker: it keeps the page's files in a cache named by the build, so the page opens and plays
// offline after the first visit and a new build replaces the old files whole; and it gives every response the
// cross-origin isolation headers, so a static host that cannot send them still lets the page draw on threads.
// scripts/web-site fills in the cache name and the file lists.
'use strict';

var CACHE = '@CACHE@';
// What every visit loads, then each build's own files.
var PAGE_FILES = @PAGE_FILES@;
var BUILD_FILES = @BUILD_FILES@;
var CACHE_PREFIX = 'quorvane-';
// A tiny module with one SIMD instruction, as the page probes it: the builds this browser can run are cached.
var SIMD_PROBE = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 10, 1, 8, 0,
                                 65, 0, 253, 15, 253, 98, 11]);

function buildsHere() {
  var simd = false;
  try { simd = WebAssembly.validate(SIMD_PROBE); } catch (e) { simd = false; }
  // A browser with SIMD may still lack threads, or be isolated only from the next visit on: both of its builds.
  return simd ? BUILD_FILES.simd.concat(BUILD_FILES.threads) : BUILD_FILES.baseline;
}

self.addEventListener('install', function(event) {
  event.waitUntil(caches.open(CACHE).then(function(cache) {
    return cache.addAll(PAGE_FILES.concat(buildsHere()));
  }).then(function() { return self.skipWaiting(); }));
});

// An older build's cache goes as soon as this one is in charge.
self.addEventListener('activate', function(event) {
  event.waitUntil(caches.keys().then(function(names) {
    return Promise.all(names.filter(function(n) { return n.indexOf(CACHE_PREFIX) === 0 && n !== CACHE; })
                            .map(function(n) { return caches.delete(n); }));
  }).then(function() { return self.clients.claim(); }));
});

// The same response, with the headers that make the page cross-origin isolated (its own files are all
// same-origin, so requiring that of subresources costs nothing).
function isolated(response) {
  if (!response || response.status === 0 || response.type === 'opaque') return response;
  var headers = new Headers(response.headers);
  headers.set('Cross-Origin-Opener-Policy', 'same-origin');
  headers.set('Cross-Origin-Embedder-Policy', 'require-corp');
  headers.set('Cross-Origin-Resource-Policy', 'same-origin');
  // The body is already decoded: its stored encoding and length no longer describe it.
  headers.delete('Content-Encoding');
  headers.delete('Content-Length');
  return new Response(response.body, { status: response.status, statusText: response.statusText, headers: headers });
}

// From the cache first (the files of one build never change); what is not there yet comes from the network
// and is kept. A page navigation is the page itself, whatever its query.
self.addEventListener('fetch', function(event) {
  var request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  var page = request.mode === 'navigate';
  event.respondWith(caches.open(CACHE).then(function(cache) {
    var key = page ? new URL('index.html', self.registration.scope).href : request;
    return cache.match(key, { ignoreSearch: page }).then(function(hit) {
      if (hit) return isolated(hit);
      return fetch(request).then(function(response) {
        if (response.ok && !page) cache.put(request, response.clone());
        return isolated(response);
      });
    });
  }));
});
