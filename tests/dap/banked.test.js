// A banked program on the Kyra M4 through probexdap: page 0's main calls
// Twice in page 1 (0x18000) through SDCC's banked-call trampoline
// (tests/c_programs/banked_main.c, banked_page1.c). Breakpoints, the stack,
// stepping and disassembly at the banked addresses the driver uses; the
// values against s51 running the same code linked without banks (s51 knows
// no code pages).
'use strict';
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const h = require('./harness.js');
const cdb = require('./cdbdecode.js');

const MAIN_C = path.join(h.SOURCES, 'banked_main.c');
const PAGE1_C = path.join(h.SOURCES, 'banked_page1.c');
const LINE = {
  call: cdb.lineOf(MAIN_C, 'result = Twice(i);'),
  next: cdb.lineOf(MAIN_C, 'i++;'),
  twiceFirst: cdb.lineOf(PAGE1_C, 'calls++;'),
  twiceReturn: cdb.lineOf(PAGE1_C, 'return (unsigned char)(v * 2);'),
};
LINE.twiceEnd = LINE.twiceReturn + 1;
const BUILT = path.join(h.PROGRAMS, 'banked');

// The flash image as the chip needs it: SDCC links the common area (below
// 0x8000) once, but the CPU fetches it from whichever page is selected, so
// page 1 holds a copy.
function flashImage() {
  const image = cdb.readHex(path.join(BUILT, 'banked.ihx'));
  for (const [address, byte] of [...image])
    if (address < 0x8000) image.set(0x10000 + address, byte);
  const file = path.join(h.WORK, `banked-flash-${process.pid}.ihx`);
  cdb.writeHex(file, image);
  return file;
}

// A Kyra M4 for the session; the probe must not have seen the protocol broken.
async function session(t, body) {
  const probe = new h.Probe(t.name.replace(/\W+/g, '_').slice(0, 24), [], 'KYRAM4');
  await probe.ready();
  try {
    await h.session(t, body, probe);
  } finally {
    assert.equal(await probe.stop(), 0, 'probexsim saw the protocol broken');
  }
}

async function launch(dc, breakpoints) {
  await dc.initializeRequest();
  const launched = dc.launchRequest({
    program: h.hostPath(flashImage()), debugInfo: h.hostPath(path.join(BUILT, 'banked.cdb')),
    mcu: 'KYRAM4', sourceDirs: [h.hostPath(h.SOURCES)],
  });
  await dc.waitForEvent('initialized', h.TIMEOUT * 2);
  await launched;
  const responses = [];
  for (const [source, lines] of breakpoints)
    responses.push(await dc.setBreakpointsRequest({
      source: { path: h.hostPath(source) }, breakpoints: lines.map((line) => ({ line })) }));
  const stopped = dc.waitForEvent('stopped', h.TIMEOUT);
  await dc.configurationDoneRequest();
  return { responses, stopped: await stopped };
}

const address = (frame) => parseInt(frame.instructionPointerReference, 16);

test('a breakpoint in page 1 stops there with the caller below the bank switch', async (t) => {
  await session(t, async (dc) => {
    const { responses, stopped } = await launch(dc, [[PAGE1_C, [LINE.twiceFirst]]]);
    assert.equal(responses[0].body.breakpoints[0].verified, true);
    assert.equal(stopped.body.reason, 'breakpoint');
    assert.deepEqual(stopped.body.hitBreakpointIds, [responses[0].body.breakpoints[0].id]);
    let frames = await h.stack(dc);
    assert.deepEqual(h.where(frames), [`Twice:${LINE.twiceFirst}`, `main:${LINE.call}`]);
    // Twice's body in page 1, main's return address in the common area.
    assert.ok(address(frames[0]) > 0x18000 && address(frames[0]) < 0x18010,
              frames[0].instructionPointerReference);
    assert.ok(address(frames[1]) < 0x8000, frames[1].instructionPointerReference);
    assert.equal(frames[0].source.path, h.hostPath(PAGE1_C));
    assert.equal(frames[1].source.path, h.hostPath(MAIN_C));

    // The code there, by its banked address: page 1's bytes, with lines.
    const code = await dc.send('disassemble', {
      memoryReference: 'c:0x18000', instructionCount: 4 });
    const first = code.body.instructions[0];
    assert.equal(first.address, '0x18000');
    assert.equal(first.symbol, 'Twice');
    const image = cdb.readHex(path.join(BUILT, 'banked.ihx'));
    assert.equal(first.instructionBytes.split(' ')[0],
                 image.get(0x18000).toString(16).toUpperCase().padStart(2, '0'));
    const here = code.body.instructions.find((i) => i.address === frames[0].instructionPointerReference);
    assert.ok(here, 'the PC is an instruction of the listing');
    assert.equal(here.line, LINE.twiceFirst);
    // The code page the CPU runs is 1.
    const page = await dc.send('readMemory', { memoryReference: 'd:0xB1', count: 1 });
    assert.equal(Buffer.from(page.body.data, 'base64')[0] & 1, 1);

    // The third call: calls and result as C computes them, and as s51 has
    // them running the same code without banks at Twice's first line.
    for (let n = 0; n < 2; ++n) {
      const again = dc.waitForEvent('stopped');
      await dc.continueRequest({ threadId: 1 });
      assert.equal((await again).body.reason, 'breakpoint');
    }
    frames = await h.stack(dc);
    assert.deepEqual(h.where(frames), [`Twice:${LINE.twiceFirst}`, `main:${LINE.call}`]);
    const globals = await h.variables(dc, frames[0].id, 'Globals');
    assert.equal(globals.calls, '2');
    assert.equal(globals.result, '2'); // Twice(1)
    const flatMap = fs.readFileSync(path.join(h.PROGRAMS, 'banked_flat', 'banked_flat.map'), 'utf8');
    const flatTwice = cdb.mapSymbol(flatMap, '_Twice');
    const flatCdb = fs.readFileSync(path.join(h.PROGRAMS, 'banked_flat', 'banked_flat.cdb'), 'utf8');
    const body = /^L:C\$banked_page1\.c\$(\d+)\$[^:]*:([0-9A-F]+)$/gm;
    let flatBody;
    for (const m of flatCdb.matchAll(body))
      if (Number(m[1]) === LINE.twiceFirst) flatBody = parseInt(m[2], 16);
    assert.ok(flatTwice !== undefined && flatBody > flatTwice, 'the flat build names Twice');
    const reference = h.s51At('banked_flat', flatBody, 3, 4);
    if (!reference) return t.diagnostic('s51 missing: the values are not compared with it');
    const xdata = await dc.send('readMemory', { memoryReference: 'x:0x0000', count: 4 });
    assert.deepEqual([...Buffer.from(xdata.body.data, 'base64')].slice(1, 3),
                     [...reference.xdata.subarray(1, 3)]);
    assert.equal(globals.result, String(reference.xdata[1]));
    assert.equal(globals.calls, String(reference.xdata[2]));
  });
});

test('stepping into, over and out of a banked call goes through the trampoline', async (t) => {
  await session(t, async (dc) => {
    const { stopped } = await launch(dc, [[MAIN_C, [LINE.call]]]);
    assert.equal(stopped.body.reason, 'breakpoint');
    assert.deepEqual(h.where(await h.stack(dc)), [`main:${LINE.call}`]);
    await dc.setBreakpointsRequest({ source: { path: h.hostPath(MAIN_C) }, breakpoints: [] });
    const steps = [
      ['stepIn', [`Twice:${LINE.twiceFirst}`, `main:${LINE.call}`]],
      ['next', [`Twice:${LINE.twiceReturn}`, `main:${LINE.call}`]],
      ['next', [`Twice:${LINE.twiceEnd}`, `main:${LINE.call}`]],
      ['next', [`main:${LINE.next}`]], // back through the trampoline's exit
      ['next', [`main:${LINE.call}`]],
      ['next', [`main:${LINE.next}`]], // over the banked call
      ['next', [`main:${LINE.call}`]],
      ['stepIn', [`Twice:${LINE.twiceFirst}`, `main:${LINE.call}`]],
      ['stepOut', [`main:${LINE.next}`]],
    ];
    for (const [request, expected] of steps) {
      const event = await h.stepAndWait(dc, request);
      assert.equal(event.body.reason, 'step', request);
      const frames = await h.stack(dc);
      assert.deepEqual(h.where(frames), expected, `after ${request}`);
      assert.equal(address(frames[0]) > 0xFFFF, frames[0].name === 'Twice',
                   `${request}: ${frames[0].instructionPointerReference}`);
    }
    // Twice ran three times, once per pass: stepping neither skipped nor
    // repeated a call.
    const calls = await dc.evaluateRequest({ expression: 'calls', frameId: 0 });
    assert.equal(calls.body.result, '3');
  });
});
