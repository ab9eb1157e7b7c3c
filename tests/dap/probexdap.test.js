// probexdap end to end: the DAP client test support drives the staged
// adapter, which drives the staged driver and the virtual probe running
// tests/c_programs/calls.c (compiled with sdcc --debug by the build).
'use strict';
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const h = require('./harness.js');

// The driver's texts for a failed probe request.
const DRIVER_PROBE_ERRORS = [
  'Parameter is invaild! Or Target mcu is lost\\.',
  'Read timeout error occured!\\n Please power the probex again!',
  'Unable to get usb device!',
  'Unable to send data!\\n Please check conncetion between probex and PC\\.',
  'Timeout error occured on the usb bus!',
];

// Lines of calls.c the tests stop at.
const LINE = {
  addBody: 16,        // sum = a + b;
  addDecl: 15,        // unsigned char sum;  (no code: moves to 16)
  factorialIf: 22,    // if (n <= 1)
  factorialReturn1: 23,
  factorialRecurse: 24, // below = factorial(n - 1);
  factorialAfter: 25, // depth_seen = n;
  middleFirst: 40,
  middleReturn: 41,
  mainFirst: 46,
  mainCall: 51,       // unsigned int value = middle(i + 1);
  mainStore: 52,
};

// One probe and one adapter per test; both end whatever the test's outcome,
// and the probe must not have seen the protocol broken.
async function session(t, body, { probe: wantProbe = true } = {}) {
  const probe = wantProbe ? new h.Probe(t.name.replace(/\W+/g, '_').slice(0, 24)) : null;
  if (probe) await probe.ready();
  const dc = await h.startAdapter(probe);
  try {
    await body(dc, probe);
  } finally {
    await dc.stop();
    if (probe) assert.equal(await probe.stop(), 0, 'probexsim saw the protocol broken');
  }
}

test('a line breakpoint stops with the right frames and values', async (t) => {
  await session(t, async (dc) => {
    const { bps, stopped } = await h.launchWith(dc, h.launchArgs('calls'), [LINE.addDecl]);
    // A line without code moves to the next line that has some.
    assert.equal(bps.body.breakpoints.length, 1);
    assert.equal(bps.body.breakpoints[0].verified, true);
    assert.equal(bps.body.breakpoints[0].line, LINE.addBody);
    assert.equal(stopped.body.reason, 'breakpoint');
    assert.deepEqual(stopped.body.hitBreakpointIds, [bps.body.breakpoints[0].id]);

    let frames = await h.stack(dc);
    assert.deepEqual(h.where(frames), [`add:${LINE.addBody}`, `middle:${LINE.middleReturn}`,
                                       `main:${LINE.mainCall}`]);
    // The source found in sourceDirs, as the adapter's platform writes paths.
    assert.equal(frames[0].source.path, h.hostPath(path.join(h.SOURCES, 'calls.c')));
    // SDCC writes add's parameter b without a type (an address record only):
    // its byte is shown as it is.
    assert.equal((await h.variables(dc, frames[0].id, 'Locals')).b, '0x01');

    // The second call of add: main's second pass, history[0] and total written.
    const again = dc.waitForEvent('stopped');
    await dc.continueRequest({ threadId: 1 });
    assert.equal((await again).body.reason, 'breakpoint');
    frames = await h.stack(dc);
    assert.equal(frames[0].name, 'add');
    const globals = await h.variables(dc, frames[0].id, 'Globals');
    assert.equal(globals.history, '{5, 0, 0, 0}');
    assert.equal(globals.total, '5');
    // A caller's variable in DATA, asked for in its frame.
    const i = await dc.evaluateRequest({ expression: 'i', frameId: frames[2].id });
    assert.equal(i.body.result, '1');
    // "sp" is the register; "SP" the SFR that <8051.h> declares, as C sees it.
    const sp = await dc.evaluateRequest({ expression: 'sp', frameId: frames[0].id });
    assert.match(sp.body.result, /^0x[0-9A-F]{2}$/);
    const sfr = await dc.evaluateRequest({ expression: 'SP', frameId: frames[0].id });
    assert.equal(Number(sfr.body.result), Number(sp.body.result));
    const registers = await h.variables(dc, frames[0].id, 'Registers');
    assert.equal(registers.sp, sp.body.result);
    assert.equal(registers.pc, frames[0].instructionPointerReference);
    await assert.rejects(dc.evaluateRequest({ expression: 'nosuch', frameId: 0 }),
                         /no symbol 'nosuch' in this frame/);

    // The same stop in s51: internal RAM up to SP and the program's XDATA
    // (history, total) hold what the adapter read, and the globals it shows
    // are those bytes formatted.
    const reference = h.s51At('calls', parseInt(frames[0].instructionPointerReference, 16), 2, 12);
    if (reference) {
      const top = Number(sp.body.result);
      const iram = await dc.send('readMemory', { memoryReference: 'i:0x00', count: top + 1 });
      assert.deepEqual([...Buffer.from(iram.body.data, 'base64')],
                       [...reference.iram.subarray(0, top + 1)]);
      const xdata = await dc.send('readMemory', { memoryReference: 'x:0x00', count: 12 });
      assert.deepEqual([...Buffer.from(xdata.body.data, 'base64')], [...reference.xdata]);
      const x = reference.xdata;
      assert.equal(globals.history,
                   `{${[0, 2, 4, 6].map((o) => x.readUInt16LE(o)).join(', ')}}`);
      assert.equal(globals.total, String(x.readInt32LE(8)));
    } else {
      t.diagnostic('s51 missing: the values are not compared with it');
    }

    // XDATA through a uvhost-style memory reference: history[0] = 5.
    const memory = await dc.send('readMemory', { memoryReference: 'x:0x0', count: 4 });
    assert.equal(memory.body.address, 'x:0x0000');
    assert.deepEqual([...Buffer.from(memory.body.data, 'base64')], [5, 0, 0, 0]);
    await assert.rejects(dc.send('readMemory', { memoryReference: 'q:12', count: 1 }),
                         /not a memory reference/);

    // The code at the PC, from the image.
    const code = await dc.send('disassemble', {
      memoryReference: frames[0].instructionPointerReference, instructionCount: 3 });
    assert.equal(code.body.instructions.length, 3);
    assert.equal(code.body.instructions[0].address, frames[0].instructionPointerReference);
    assert.equal(code.body.instructions[0].line, LINE.addBody);
    assert.ok(code.body.instructions.every((i) => i.instruction.length > 0));
  });
});

test('more breakpoints than the chip has: the rest are refused, no driver box', async (t) => {
  await session(t, async (dc) => {
    const boxes = path.join(h.WORK, 'boxes.log');
    fs.rmSync(boxes, { force: true });
    const lines = [LINE.mainCall, LINE.middleFirst, LINE.factorialIf, LINE.addBody,
                   LINE.factorialAfter];
    const { bps, stopped } = await h.launchWith(dc, h.launchArgs('calls'), lines);
    const verified = bps.body.breakpoints.map((b) => b.verified);
    // KYRAM1 has 4; one stays free for stepping.
    assert.deepEqual(verified, [true, true, true, false, false]);
    for (const b of bps.body.breakpoints.slice(3))
      assert.match(b.message, /4 hardware breakpoints.*at most 3/);
    assert.equal(stopped.body.reason, 'breakpoint');
    assert.deepEqual(h.where(await h.stack(dc)).slice(0, 1), [`main:${LINE.mainCall}`]);
    // Stepping needs the free one; it works with the three set.
    const step = await h.stepAndWait(dc, 'next');
    assert.equal(step.body.reason, 'breakpoint'); // middle's breakpoint is on the way
    assert.equal((await h.stack(dc))[0].name, 'middle');
    // Freeing one lets another be set.
    const fewer = await dc.setBreakpointsRequest({
      source: { path: h.hostPath(path.join(h.SOURCES, 'calls.c')) },
      breakpoints: [{ line: LINE.addBody }, { line: LINE.factorialAfter }],
    });
    assert.deepEqual(fewer.body.breakpoints.map((b) => b.verified), [true, true]);
    const hit = dc.waitForEvent('stopped');
    await dc.continueRequest({ threadId: 1 });
    assert.equal((await hit).body.reason, 'breakpoint');
    assert.ok(!fs.existsSync(boxes) || !/too many/i.test(fs.readFileSync(boxes, 'utf8')),
              'the driver showed a box');
  });
});

test('next, stepIn and stepOut by line through the call chain', async (t) => {
  await session(t, async (dc) => {
    const { stopped } = await h.launchWith(dc, h.launchArgs('calls', { stopOnEntry: true }));
    assert.equal(stopped.body.reason, 'entry');
    assert.deepEqual(h.where(await h.stack(dc)), [`main:${LINE.mainFirst}`]);
    const steps = [
      ['next', ['main:47']],
      ['next', ['main:48']],
      ['next', ['main:49']],
      ['next', ['main:50']],
      ['next', ['main:51']],
      ['stepIn', ['middle:40', 'main:51']],
      ['stepIn', ['factorial:22', 'middle:40', 'main:51']],
      ['next', ['factorial:23', 'middle:40', 'main:51']],
      ['stepOut', ['middle:41', 'main:51']],
      ['stepIn', ['add:16', 'middle:41', 'main:51']],
      ['stepOut', ['middle:42', 'main:51']],
      ['stepOut', ['main:52']],
      ['next', ['main:53']],
    ];
    for (const [request, expected] of steps) {
      const event = await h.stepAndWait(dc, request);
      assert.equal(event.body.reason, 'step', request);
      assert.deepEqual(h.where(await h.stack(dc)), expected, `after ${request}`);
    }
  });
});

test('next over a recursive call stops in the same activation', async (t) => {
  await session(t, async (dc) => {
    const source = { path: h.hostPath(path.join(h.SOURCES, 'calls.c')) };
    // factorial(2) is the first to reach the recursive call, factorial(3) the second.
    const { stopped } = await h.launchWith(dc, h.launchArgs('calls'), [LINE.factorialRecurse]);
    assert.equal(stopped.body.reason, 'breakpoint');
    const second = dc.waitForEvent('stopped');
    await dc.continueRequest({ threadId: 1 });
    await second;
    assert.deepEqual(h.where(await h.stack(dc)), ['factorial:24', 'middle:40', 'main:51']);
    await dc.setBreakpointsRequest({ source, breakpoints: [] });
    // factorial(2), called from here, returns to the same address one level
    // deeper first; the step ends only back at this depth.
    const event = await h.stepAndWait(dc, 'next');
    assert.equal(event.body.reason, 'step');
    assert.deepEqual(h.where(await h.stack(dc)), ['factorial:25', 'middle:40', 'main:51']);
    const depth = await dc.evaluateRequest({ expression: 'depth_seen', frameId: 0 });
    assert.equal(depth.body.result, '2');
    // A breakpoint in the deepest call of factorial(4) (main's last pass)
    // shows every activation.
    await dc.setBreakpointsRequest({ source, breakpoints: [{ line: LINE.factorialReturn1 }] });
    const deep = dc.waitForEvent('stopped');
    await dc.continueRequest({ threadId: 1 });
    assert.equal((await deep).body.reason, 'breakpoint');
    assert.deepEqual(h.where(await h.stack(dc)),
                     ['factorial:23', 'factorial:24', 'factorial:24', 'factorial:24', 'middle:40',
                      'main:51']);
  });
});

test('pause stops a running target, and it runs on after', async (t) => {
  await session(t, async (dc) => {
    await dc.initializeRequest();
    const launched = dc.launchRequest(h.launchArgs('calls'));
    await dc.waitForEvent('initialized', h.TIMEOUT * 2);
    await launched;
    await dc.configurationDoneRequest();
    const ticks = [];
    for (let round = 0; round < 2; ++round) {
      await new Promise((r) => setTimeout(r, 400));
      // Requests that need a halted target are refused while it runs.
      if (round === 0)
        await assert.rejects(dc.stackTraceRequest({ threadId: 1 }), /running/);
      const stopped = dc.waitForEvent('stopped');
      await dc.pauseRequest({ threadId: 1 });
      assert.equal((await stopped).body.reason, 'pause');
      const frames = await h.stack(dc);
      assert.ok(['main', 'timer0_isr'].includes(frames[0].name), h.where(frames).join(' '));
      const value = await dc.evaluateRequest({ expression: 'ticks', frameId: 0 });
      ticks.push(Number(value.body.result));
      if (round === 0)
        await dc.continueRequest({ threadId: 1 });
    }
    // The timer interrupt kept counting while the target ran.
    assert.ok(ticks[1] > ticks[0], `ticks ${ticks}`);
    // terminate, from a running target: exited and terminated follow.
    await dc.continueRequest({ threadId: 1 });
    const exited = dc.waitForEvent('exited');
    const terminated = dc.waitForEvent('terminated');
    await dc.terminateRequest({});
    assert.equal((await exited).body.exitCode, 0);
    await terminated;
  });
});

test('bad messages get an error response and the session goes on', async (t) => {
  await session(t, async (dc) => {
    await dc.initializeRequest();
    await assert.rejects(dc.send('frobnicate', {}), /unknown request "frobnicate"/);
    await assert.rejects(dc.send('stackTrace', { threadId: 1 }), /no program is launched/);
    const raw = (text) => dc.outputStream.write(text, 'utf8');
    const before = dc.received.length;
    raw('Content-Length: 9\r\n\r\n{"seq":1,');              // not JSON
    raw('Content-Length: nine\r\n\r\n');                    // a header that is no length
    raw('Content-Length: 13\r\n\r\n{"seq":"two"}');          // not a request
    const threads = await dc.threadsRequest();               // still answered, in order
    assert.equal(threads.body.threads.length, 1);
    const errors = dc.received.slice(before).filter((m) => m.type === 'response' && !m.success);
    assert.equal(errors.length, 3, JSON.stringify(dc.received.slice(before)));
    assert.match(errors[0].message, /not JSON/);
    assert.match(errors[1].message, /could not be read/);
    assert.match(errors[2].message, /not a request/);
    // A launch with bad arguments is refused and can be retried.
    await assert.rejects(dc.launchRequest({ program: h.hostPath(h.program('calls')), mcu: 7 }),
                         /bad arguments/);
  }, { probe: false });
});

test('a missing, malformed or mismatched .cdb gives a clear launch error', async (t) => {
  const dir = path.join(h.WORK, 'nocdb');
  fs.mkdirSync(dir, { recursive: true });
  const ihx = path.join(dir, 'calls.ihx');
  fs.copyFileSync(h.program('calls'), ihx);
  fs.rmSync(path.join(dir, 'calls.cdb'), { force: true });
  const bad = path.join(dir, 'bad.cdb');
  fs.writeFileSync(bad, 'this is not SDCC debug information\n');
  await session(t, async (dc) => {
    await dc.initializeRequest();
    await assert.rejects(dc.launchRequest({ program: h.hostPath(ihx), mcu: h.MCU }),
                         /no debug information: .*calls\.cdb does not exist/);
    await assert.rejects(
        dc.launchRequest({ program: h.hostPath(ihx), mcu: h.MCU, debugInfo: h.hostPath(bad) }),
        /cannot read the debug information .*bad\.cdb/);
    // Another program's debug information: its functions lie outside this image.
    const calls = h.program('calls').replace(/\.ihx$/, '.cdb');
    await assert.rejects(
        dc.launchRequest({ program: h.hostPath(h.program('busy')), mcu: h.MCU,
                           debugInfo: h.hostPath(calls) }),
        /does not match its debug information/);
  }, { probe: false });
});

test('a probe lost mid-session ends the session with a notice, and the adapter exits cleanly', async () => {
  const probe = new h.Probe('lost');
  await probe.ready();
  const dc = await h.startAdapter(probe);
  try {
    await dc.initializeRequest();
    const launched = dc.launchRequest(h.launchArgs('calls'));
    await dc.waitForEvent('initialized', h.TIMEOUT * 2);
    await launched;
    await dc.configurationDoneRequest();
    const outputs = [];
    dc.on('output', (e) => outputs.push(e.body));
    const terminated = dc.waitForEvent('terminated', h.TIMEOUT * 2);
    await new Promise((r) => setTimeout(r, 200));
    await probe.stop(); // the probe goes away while the target runs
    await terminated;
    const notice = outputs.find((o) => o.category === 'important');
    assert.ok(notice, JSON.stringify(outputs));
    assert.match(notice.output, /connection to the probe was lost/);
    // With the driver's own words: the box its probe error report showed.
    assert.match(notice.output, new RegExp('lost: (' + DRIVER_PROBE_ERRORS.join('|') + ')'));
    await assert.rejects(dc.stackTraceRequest({ threadId: 1 }), /session has ended/);
    // The client's disconnect ends the adapter cleanly.
    const exited = new Promise((resolve) => dc._adapterProcess.on('exit', (code) => resolve(code)));
    await dc.disconnectRequest({});
    assert.equal(await exited, 0);
  } finally {
    dc.stopAdapter();
  }
});

test('--port serves one client on the loopback address', async () => {
  const probe = new h.Probe('port');
  await probe.ready();
  const { dc, child } = await h.startAdapterOnPort(probe);
  try {
    const { stopped } = await h.launchWith(dc, h.launchArgs('calls'), [LINE.addBody]);
    assert.equal(stopped.body.reason, 'breakpoint');
    assert.deepEqual(h.where(await h.stack(dc)).slice(0, 1), [`add:${LINE.addBody}`]);
    await dc.disconnectRequest({});
    assert.equal(await child.exited, 0);
  } finally {
    dc.stopAdapter();
    child.kill();
    assert.equal(await probe.stop(), 0);
  }
});

test('a step over a line that runs long ends at the next line, and pause ends an endless one',
     async (t) => {
  await session(t, async (dc) => {
    await dc.initializeRequest();
    const launched = dc.launchRequest(h.launchArgs('busy', { stopOnEntry: true }));
    await dc.waitForEvent('initialized', h.TIMEOUT * 2);
    await launched;
    const entry = dc.waitForEvent('stopped');
    await dc.configurationDoneRequest();
    assert.equal((await entry).body.reason, 'entry');
    assert.deepEqual(h.where(await h.stack(dc)), ['main:6']);
    assert.equal((await h.stepAndWait(dc, 'next')).body.reason, 'step');
    assert.deepEqual(h.where(await h.stack(dc)), ['main:7']);
    // 2000 turns of a loop on one line: some 34000 instructions, run to the
    // line's exit rather than stepped.
    const began = Date.now();
    assert.equal((await h.stepAndWait(dc, 'next')).body.reason, 'step');
    assert.deepEqual(h.where(await h.stack(dc)), ['main:8']);
    assert.equal((await dc.evaluateRequest({ expression: 'spins', frameId: 0 })).body.result,
                 '2000');
    t.diagnostic(`the long line took ${Date.now() - began} ms`);
    // Line 8 ends in "for (;;);", which has no line of its own: the step
    // never ends by itself, and pause ends it.
    const stopped = dc.waitForEvent('stopped');
    await dc.nextRequest({ threadId: 1 });
    await new Promise((r) => setTimeout(r, 4000));
    await dc.pauseRequest({ threadId: 1 });
    assert.equal((await stopped).body.reason, 'pause');
    assert.equal((await dc.evaluateRequest({ expression: 'spins', frameId: 0 })).body.result,
                 '2001');
  });
});

test('an interrupt that fires while stepping is run through, not entered', async (t) => {
  await session(t, async (dc) => {
    await dc.initializeRequest();
    const launched = dc.launchRequest(h.launchArgs('ticker'));
    await dc.waitForEvent('initialized', h.TIMEOUT * 2);
    await launched;
    await dc.setBreakpointsRequest({ source: { path: h.hostPath(path.join(h.SOURCES, 'ticker.c')) },
                                     breakpoints: [{ line: 20 }] });
    const first = dc.waitForEvent('stopped');
    await dc.configurationDoneRequest();
    assert.equal((await first).body.reason, 'breakpoint');
    await dc.setBreakpointsRequest({ source: { path: h.hostPath(path.join(h.SOURCES, 'ticker.c')) },
                                     breakpoints: [] });
    const ticks = async () =>
      Number((await dc.evaluateRequest({ expression: 'ticks', frameId: 0 })).body.result);
    const before = await ticks();
    for (let i = 0; i < 24; ++i) {
      assert.equal((await h.stepAndWait(dc, 'next')).body.reason, 'step');
      const frames = h.where(await h.stack(dc));
      assert.ok(['main:20', 'main:21'].includes(frames[0]), `step ${i}: ${frames}`);
    }
    // The timer kept interrupting the steps.
    assert.ok((await ticks()) > before, `ticks ${before} -> ${await ticks()}`);
  });
});
