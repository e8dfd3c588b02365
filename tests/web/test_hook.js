// Loaded first by the tests' copy of the page (never by the page itself):
// keeps every Blob that the page makes a URL for, so that a test reads a
// download's bytes the same way in every engine (WebKit's driver saves no
// download), and notes every error and policy violation that the page
// meets, which not every engine's driver reports.
"use strict";

(function () {
  const blobs = new Map(); // the Blobs behind the URLs not revoked

  const problems = [];
  const makeUrl = URL.createObjectURL;
  const revokeUrl = URL.revokeObjectURL;
  URL.createObjectURL = function (blob) {
    const url = makeUrl.call(URL, blob);
    blobs.set(url, blob);
    return url;
  };
  URL.revokeObjectURL = function (url) {
    blobs.delete(url);
    return revokeUrl.call(URL, url);
  };
  // With upcheatTest.failReads set, every FileReader of the page's fails,
  // as reading a Blob fails where the browser could not keep it.
  const readAsArrayBuffer = FileReader.prototype.readAsArrayBuffer;
  FileReader.prototype.readAsArrayBuffer = function (blob) {
    if (!window.upcheatTest.failReads) return readAsArrayBuffer.call(this, blob);
    Object.defineProperty(this, "error", { value: new DOMException("kept nowhere", "NotReadableError") });
    setTimeout(() => this.onerror && this.onerror(new ProgressEvent("error")));
  };
  addEventListener("error", (event) => {
    const target = event.target && (event.target.src || event.target.href);
    problems.push("error: " + (event.message || target || "?"));
  }, true);
  addEventListener("unhandledrejection", (event) => problems.push("rejection: " + event.reason));
  document.addEventListener("securitypolicyviolation", (event) =>
    problems.push("policy: " + event.violatedDirective + " " + event.blockedURI));
  for (const level of ["error", "warn"]) {
    const original = console[level];
    console[level] = (...args) => {
      problems.push(level + ": " + args.join(" "));
      original.apply(console, args);
    };
  }

  function readBlob(blob) {
    return new Promise((resolve, reject) => {
      const reader = new FileReader();
      reader.onload = () => resolve(new Uint8Array(reader.result));
      reader.onerror = () => reject(reader.error);
      readAsArrayBuffer.call(reader, blob);
    });
  }

  // FNV-1a, 32 bits, as the tests compute it in node.
  function hash(bytes) {
    let h = 0x811c9dc5;
    for (let i = 0; i < bytes.length; ++i) h = Math.imul(h ^ bytes[i], 0x01000193);
    return h >>> 0;
  }

  function base64(bytes) {
    let text = "";
    for (let i = 0; i < bytes.length; i += 32768)
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 32768));
    return btoa(text);
  }

  window.upcheatTest = {
    problems,
    failReads: false,
    // The URLs made for Blobs and not revoked.
    liveUrls: () => Array.from(blobs.keys()),
    // The bytes behind a URL that the page made: whole (base64) up to
    // `most` bytes, else their size and hash.
    async read(url, most) {
      const bytes = await readBlob(blobs.get(url));
      if (bytes.length <= most) return { size: bytes.length, base64: base64(bytes) };
      return { size: bytes.length, hash: hash(bytes) };
    },
  };
})();
