// The collections of web/collection.js in node, with the fflate build that
// the site ships: zips made by Python's zipfile (and changed here where a
// case needs it) read back member by member, folders dropped and chosen
// through small stand-ins of the browser's objects, and the zip written
// for download read back by Python's zipfile.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { spawnSync } = require("node:child_process");
const crypto = require("node:crypto");
const { File } = require("node:buffer"); // a global only from node 20 on
const fflate = require("../../node_modules/fflate/umd/index.js");
const collection = require("../../web/collection.js")(fflate);

const MiB = 1024 * 1024;
const text = (s) => new TextEncoder().encode(s);

// Runs a Python script with `input` on its standard input; its output.
function python(script, input) {
  const run = spawnSync("python3", ["-c", script], { input, maxBuffer: 256 * MiB });
  assert.equal(run.status, 0, run.stderr.toString());
  return run.stdout;
}

// A zip made by Python from [name, bytes, stored?] (a name ending in "/"
// is a folder); names are written UTF-8 with the flag where they are not
// ASCII, but in CP437 where it holds them.
function pythonZip(members) {
  const script = `
import sys, json, zipfile, io
out = io.BytesIO()
with zipfile.ZipFile(out, "w") as z:
    for name, data, stored in json.load(sys.stdin):
        z.writestr(name, bytes.fromhex(data), zipfile.ZIP_STORED if stored else zipfile.ZIP_DEFLATED)
sys.stdout.buffer.write(out.getvalue())`;
  const list = members.map(([name, bytes, stored]) => [name, Buffer.from(bytes).toString("hex"), !!stored]);
  return new Uint8Array(python(script, JSON.stringify(list)));
}

// The central directory entries of a zip without a comment: where each
// is, its name's bytes, and the end record's fields.
function entries(zip) {
  const view = new DataView(zip.buffer, zip.byteOffset, zip.length);
  const end = zip.length - 22;
  const count = view.getUint16(end + 10, true);
  const list = [];
  for (let at = view.getUint32(end + 16, true), n = 0; n < count; n++) {
    const name = zip.subarray(at + 46, at + 46 + view.getUint16(at + 28, true));
    const length = 46 + name.length + view.getUint16(at + 30, true) + view.getUint16(at + 32, true);
    list.push({ at, length, name: Buffer.from(name).toString("latin1"), localAt: view.getUint32(at + 42, true) });
    at += length;
  }
  return { view, list, end };
}

// `zip` with the entry named `name` changed by `change(view, at)` in its
// central directory (and its local header, where `local` says so).
function patched(zip, name, change, local) {
  const copy = zip.slice();
  const { view, list } = entries(copy);
  const entry = list.find((e) => e.name === Buffer.from(name).toString("latin1"));
  change(view, entry.at + 8);
  if (local) change(view, entry.localAt + 6);
  return copy;
}

// `zip` with the name of the entry named `name` (ASCII) changed to the
// bytes `to`, of the same length, in its central directory and local header.
function renamed(zip, name, to) {
  const copy = zip.slice();
  const entry = entries(copy).list.find((e) => e.name === name);
  copy.set(to, entry.at + 46);
  copy.set(to, entry.localAt + 30);
  return copy;
}

// `zip` in its 64-bit form: every entry's sizes and offset in a zip64
// extra field, the end record pointing to a zip64 end record.
function asZip64(zip) {
  const { view, list, end } = entries(zip);
  const cdStart = view.getUint32(end + 16, true);
  const parts = [zip.subarray(0, cdStart)];
  let cdSize = 0;
  for (const { at, length } of list) {
    const fixedAndName = 46 + view.getUint16(at + 28, true);
    const entry = new Uint8Array(length + 28);
    entry.set(zip.subarray(at, at + fixedAndName));
    const e = new DataView(entry.buffer);
    const extra = new DataView(entry.buffer, fixedAndName, 28);
    extra.setUint16(0, 0x0001, true);
    extra.setUint16(2, 24, true);
    extra.setBigUint64(4, BigInt(view.getUint32(at + 24, true)), true);
    extra.setBigUint64(12, BigInt(view.getUint32(at + 20, true)), true);
    extra.setBigUint64(20, BigInt(view.getUint32(at + 42, true)), true);
    entry.set(zip.subarray(at + fixedAndName, at + length), fixedAndName + 28);
    e.setUint16(30, view.getUint16(at + 30, true) + 28, true);
    for (const field of [20, 24, 42]) e.setUint32(field, 0xffffffff, true);
    parts.push(entry);
    cdSize += entry.length;
  }
  const tail = new DataView(new ArrayBuffer(56 + 20 + 22));
  tail.setUint32(0, 0x06064b50, true);
  tail.setBigUint64(4, 44n, true);
  tail.setBigUint64(24, BigInt(list.length), true);
  tail.setBigUint64(32, BigInt(list.length), true);
  tail.setBigUint64(40, BigInt(cdSize), true);
  tail.setBigUint64(48, BigInt(cdStart), true);
  tail.setUint32(56, 0x07064b50, true);
  tail.setBigUint64(64, BigInt(cdStart + cdSize), true);
  tail.setUint32(72, 1, true);
  tail.setUint32(76, 0x06054b50, true);
  for (const field of [84, 86]) tail.setUint16(field, 0xffff, true);
  for (const field of [88, 92]) tail.setUint32(field, 0xffffffff, true);
  parts.push(new Uint8Array(tail.buffer));
  return new Uint8Array(Buffer.concat(parts));
}

// Every piece of a source, and the bytes they make.
async function readAll(source) {
  const pieces = [];
  for (let piece; (piece = await source.read()) !== null; ) {
    assert.ok(piece instanceof Uint8Array && piece.length > 0);
    pieces.push(piece);
  }
  return { pieces, bytes: new Uint8Array(Buffer.concat(pieces)) };
}

// A Blob that notes the size of every read made from it or its slices.
function spied(blob, reads) {
  return {
    size: blob.size,
    slice: (start, end) => spied(blob.slice(start, end), reads),
    arrayBuffer: () => (reads.push(blob.size), blob.arrayBuffer()),
  };
}

const cheat = (seed) => text(`# cheats ${seed}\n10 00012345 000000FF\n20 00ABCDEF 00001234\n`);

// Names as people give them: UTF-8 with the flag, CP437 without it, and
// UTF-8 without the flag (as macOS writes them); and a name with the flag
// that is not UTF-8.
const collectionMembers = [
  ["a/b/c.dat", cheat(1)],
  ["a/b/d.dat", cheat(2), "stored"],
  ["x/same.dat", cheat(3)],
  ["y/same.dat", cheat(4), "stored"],
  ["empty/", new Uint8Array(0)],
  ["readme.txt", text("not a cheat file\n")],
  ["Pokémon/日本.dat", cheat(5)],
  ["M?ller.dat", cheat(6)],
  ["bad ?.dat", cheat(8)],
  ["mac/Café ☃.dat", cheat(7)],
  ["top.dat", new Uint8Array(0)],
];

function collectionZip() {
  let zip = pythonZip(collectionMembers);
  // "mac/Café ☃.dat" written as macOS does: UTF-8, no flag; "Müller.dat"
  // in CP437; "bad \xff.dat" flagged UTF-8 but not.
  zip = patched(zip, "mac/Café ☃.dat", (view, flags) => view.setUint16(flags, view.getUint16(flags, true) & ~0x800, true), true);
  zip = renamed(zip, "M?ller.dat", Buffer.from("M\x81ller.dat", "latin1"));
  zip = patched(zip, "bad ?.dat", (view, flags) => view.setUint16(flags, view.getUint16(flags, true) | 0x800, true), true);
  zip = renamed(zip, "bad ?.dat", Buffer.from("bad \xff.dat", "latin1"));
  return zip;
}

test("a zip's file members come out under their folders, in reading order, byte for byte", async () => {
  const zip = collectionZip();
  for (const form of [zip, asZip64(zip)]) {
    const members = await collection.listZip(new Blob([form]));
    const expected = [
      ["a/b", "c.dat", cheat(1)],
      ["a/b", "d.dat", cheat(2)],
      ["", "bad \ufffd.dat", cheat(8)],
      ["mac", "Café ☃.dat", cheat(7)],
      ["", "Müller.dat", cheat(6)],
      ["Pokémon", "日本.dat", cheat(5)],
      ["", "readme.txt", text("not a cheat file\n")],
      ["", "top.dat", new Uint8Array(0)],
      ["x", "same.dat", cheat(3)],
      ["y", "same.dat", cheat(4)],
    ];
    assert.deepEqual(members.map((m) => [m.folder, m.name, m.size]), expected.map(([f, n, b]) => [f, n, b.length]));
    for (const [i, member] of members.entries())
      assert.deepEqual((await readAll(member.source())).bytes, expected[i][2], member.name);
  }
});

test("a large deflated member is read in bounded slices and given in bounded pieces", async () => {
  // Random lines that hardly compress, then lines that compress a
  // thousandfold, so that both the slices and the pieces are tested.
  const random = text(crypto.randomBytes(3 * MiB).toString("base64"));
  const repeated = text("30 00000000 00000000\n".repeat(300000));
  const data = new Uint8Array(Buffer.concat([random, repeated]));
  const zip = pythonZip([["big.dat", data]]);
  assert.ok(zip.length > 2 * MiB);
  const reads = [];
  const [member] = await collection.listZip(spied(new Blob([zip]), reads));
  const pieceSize = 256 * 1024;
  const { pieces, bytes } = await readAll(member.source(pieceSize));
  assert.ok(bytes.length === data.length && Buffer.compare(bytes, data) === 0);
  assert.ok(pieces.length >= data.length / pieceSize);
  assert.ok(pieces.every((p) => p.length <= pieceSize));
  assert.ok(reads.length > 3 && reads.every((size) => size <= MiB), `reads of ${reads}`);
});

test("what cannot be read says why", async () => {
  const zip = collectionZip();
  const setFlags = (bits) => (view, at) => view.setUint16(at, view.getUint16(at, true) | bits, true);
  const cases = [
    ["encrypted", patched(zip, "a/b/c.dat", setFlags(1)), "it is encrypted"],
    ["strongly encrypted", patched(zip, "a/b/c.dat", setFlags(0x40)), "it is encrypted"],
    ["bzip2", patched(zip, "a/b/c.dat", (view, at) => view.setUint16(at + 2, 12, true)),
      "it is compressed in a way the page cannot read"],
    ["wrong check value", patched(zip, "a/b/c.dat", (view, at) => view.setUint32(at + 8, 1234, true)),
      /^it is damaged/],
    ["stored, its size wrong", patched(zip, "a/b/d.dat", (view, at) => view.setUint32(at + 16, 999, true)),
      /^it is damaged/],
  ];
  for (const [what, bytes, reason] of cases) {
    const members = await collection.listZip(new Blob([bytes]));
    const member = members.find((m) => m.folder === "a/b" && m.name === (what.startsWith("stored") ? "d.dat" : "c.dat"));
    await assert.rejects(readAll(member.source()), { message: reason }, what);
  }
  const garbled = zip.slice();
  garbled.fill(0x55, entries(zip).list[0].localAt + 40, entries(zip).list[0].localAt + 60); // inside c.dat's deflated bytes
  const [c] = await collection.listZip(new Blob([garbled]));
  await assert.rejects(readAll(c.source()), { message: /^it is damaged/ });

  for (const [what, bytes] of [["a text file", cheat(1)], ["a cut zip", zip.subarray(0, zip.length - 30)],
    ["an empty file", new Uint8Array(0)]])
    await assert.rejects(collection.listZip(new Blob([bytes])), { message: "it is not a zip file, or not a whole one" }, what);
});

// A Blob whose reads fail as the browser's do when `name` happened.
function failingBlob(name) {
  const fail = () => Promise.reject(new DOMException("browser's own words", name));
  return { size: 10, slice: () => ({ arrayBuffer: fail }) };
}

test("a file is read a piece at a time, and a read that fails says why", async () => {
  const bytes = new Uint8Array(1000).map((_, i) => i);
  const { pieces } = await readAll(collection.fileSource(new Blob([bytes]), 300));
  assert.deepEqual(pieces.map((p) => p.length), [300, 300, 300, 100]);
  assert.deepEqual(new Uint8Array(Buffer.concat(pieces)), bytes);
  assert.equal(await collection.fileSource(new Blob([]), 300).read(), null);

  for (const [name, reason] of [
    ["NotFoundError", "it was removed or moved since it was chosen"],
    ["NotReadableError", "it was changed since it was chosen, or it may not be read"],
    ["SecurityError", "the browser does not permit reading it"],
    ["NotAllowedError", "the browser does not permit reading it"],
    ["AbortError", "browser's own words"],
  ])
    await assert.rejects(collection.fileSource(failingBlob(name), 4).read(), { message: reason }, name);
  const shrunk = { size: 10, slice: () => new Blob(["abc"]) };
  await assert.rejects(collection.fileSource(shrunk, 4).read(), { message: /changed since it was chosen/ });
});

// Stand-ins of the entries of a dropped folder tree: a folder is an
// object of its children, a file its text, a DOMException a file the browser
// will not give. A folder's reader hands its children out two at a time.
function entryOf(name, node) {
  if (typeof node === "string" || node instanceof DOMException)
    return {
      name, isFile: true, isDirectory: false,
      file: (resolve, reject) => setTimeout(() => (typeof node === "string" ? resolve(new File([node], name)) : reject(node))),
    };
  return {
    name, isFile: false, isDirectory: true,
    createReader() {
      const children = Object.entries(node).map(([n, child]) => entryOf(n, child));
      return { readEntries: (resolve) => setTimeout(() => resolve(children.splice(0, 2))) };
    },
  };
}

test("a drop gives every file of its folders, in reading order, under its folder", async () => {
  let eventOver = false; // the items are gone once the drop event has ended
  const item = (kind, entry, file) => ({
    kind,
    webkitGetAsEntry: () => (eventOver ? null : entry),
    getAsFile: () => (eventOver ? null : file),
  });
  const tree = {
    "sub 10": { "z.dat": "z", "a.dat": "a" },
    "sub 9": { "b.dat": "b" },
    "empty": {},
    "Beta.dat": "beta",
    "alpha.dat": "alpha",
    "gone.dat": new DOMException("", "NotFoundError"),
    "c.dat": "c",
    "d.dat": "d",
  };
  const transfer = {
    items: [
      item("file", entryOf("top", tree)),
      item("string", null),
      item("file", null, new File(["plain"], "plain.dat")),
      item("file", entryOf("loose.dat", "loose")),
    ],
  };
  const found = collection.filesOfDrop(transfer);
  eventOver = true;
  const files = await found;
  const shown = files.map((f) => (f.error ? [f.folder, f.name, f.error.message] : [f.folder, f.file.name]));
  assert.deepEqual(shown, [
    ["", "loose.dat"],
    ["", "plain.dat"],
    ["top", "alpha.dat"],
    ["top", "Beta.dat"],
    ["top", "c.dat"],
    ["top", "d.dat"],
    ["top", "gone.dat", "it was removed or moved since it was chosen"],
    ["top/sub 9", "b.dat"],
    ["top/sub 10", "a.dat"],
    ["top/sub 10", "z.dat"],
  ]);
  assert.equal(await files[8].file.text(), "a");
});

test("a chosen folder's files come with the folders they are in", () => {
  const file = (path) => Object.assign(new File(["x"], path.split("/").pop()), { webkitRelativePath: path });
  const files = collection.filesOfFolderInput([file("top/b/x.dat"), file("top/a.dat"), file("top/A/y.dat"), file("top/z.dat")]);
  assert.deepEqual(files.map((f) => [f.folder, f.file.name]),
    [["top/A", "y.dat"], ["top", "a.dat"], ["top/b", "x.dat"], ["top", "z.dat"]]);
});

// The names, flags and SHA-256 of every member of a zip, and its own
// check of every member, by Python's zipfile.
function pythonRead(zip) {
  const script = `
import sys, json, zipfile, io, hashlib
z = zipfile.ZipFile(io.BytesIO(sys.stdin.buffer.read()))
print(json.dumps({"bad": z.testzip(), "members": [[i.filename, i.flag_bits & 0x800, i.compress_type,
    hashlib.sha256(z.read(i)).hexdigest()] for i in z.infolist()]}))`;
  return JSON.parse(python(script, zip).toString());
}

const sha256 = (bytes) => crypto.createHash("sha256").update(bytes).digest("hex");

test("the written zip holds every file, stored, byte for byte, a clash told apart", async () => {
  const big = crypto.randomBytes(17 * MiB); // more than a piece
  const added = [
    ["a/b/x.out", cheat(1), "a/b/x.out"],
    ["A/B/X.OUT", cheat(2), "A/B/X (2).OUT"],
    ["a/b/x (2).out", cheat(3), "a/b/x (2) (2).out"],
    ["Pokémon/日本.out", cheat(4), "Pokémon/日本.out"],
    ["noext", cheat(5), "noext"],
    ["NoExt", cheat(6), "NoExt (2)"],
    ["a/b", cheat(7), "a/b (2)"],
    ["noext/z.out", cheat(8), "noext (3)/z.out"],
    ["NOEXT/w.out", cheat(9), "NOEXT (3)/w.out"],
    ["noext/w.out", cheat(10), "noext (3)/w (2).out"],
    ["../up/./empty.out", new Uint8Array(0), "up/empty.out"],
    ["big/big.out", big, "big/big.out"],
  ];
  const reads = [];
  const writer = new collection.ZipWriter();
  for (const [path, bytes, used] of added) assert.equal(await writer.add(path, spied(new Blob([bytes]), reads)), used);
  const zip = await writer.finish();
  assert.equal(zip.type, "application/zip");
  assert.ok(reads.every((size) => size <= 16 * MiB));
  const bytes = new Uint8Array(await zip.arrayBuffer());

  const read = pythonRead(bytes);
  assert.equal(read.bad, null);
  assert.deepEqual(read.members, added.map(([, b, used]) => [used, /^[\x00-\x7f]*$/.test(used) ? 0 : 0x800, 0, sha256(b)]));
  const members = await collection.listZip(new Blob([bytes]));
  const byPath = Object.fromEntries(added.map(([, b, used]) => [used, b]));
  for (const m of members)
    assert.equal(sha256((await readAll(m.source())).bytes), sha256(byPath[m.folder ? `${m.folder}/${m.name}` : m.name]));
  assert.equal(members.length, added.length);
});

test("a file the zip cannot take leaves it as it was; one that cannot be read spoils it", async () => {
  const writer = new collection.ZipWriter();
  await writer.add("one.out", new Blob(["one"]));
  const tooBig = { size: 4 * 1024 * MiB, slice: () => assert.fail("read") };
  await assert.rejects(writer.add("huge.out", tooBig), { message: /pass 4 GiB/ });
  await assert.rejects(writer.add("../.", new Blob(["x"])), { message: "its name is empty" });
  await writer.add("two.out", new Blob(["two"]));
  const read = pythonRead(new Uint8Array(await (await writer.finish()).arrayBuffer()));
  assert.deepEqual(read.members.map((m) => m[0]), ["one.out", "two.out"]);
  await assert.rejects(writer.add("late.out", new Blob(["x"])), { message: /already finished/ });

  const spoilt = new collection.ZipWriter();
  await assert.rejects(spoilt.add("gone.out", failingBlob("NotFoundError")), { message: "it was removed or moved since it was chosen" });
  await assert.rejects(spoilt.add("next.out", new Blob(["x"])), { message: /could not be made: it was removed/ });
  await assert.rejects(spoilt.finish(), { message: /could not be made/ });
});
