// probexdap's attach, function and instruction breakpoints, instruction
// stepping and the variables of caller frames, driven by the DAP client test
// support against the staged adapter and the virtual probe running
// tests/c_programs/calls.c.
'use strict';
const { test } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const h = require('./harness.js');

const CALLS_C = () => h.hostPath(path.join(h.SOURCES, 'calls.c'));
const LINE = {
  addBody: 16,       // sum = a + b;
  countdownBody: 32, // kept[0] = n;
  middleCall: 41,    // return r + add(x, 1) + countdown(x, 1);
  mainCall: 51,      // unsigned int value = middle(i + 1);
  mainStore: 52,     // history[i] = value;
};

const session = h.session;

// initialize, launch (or attach), then `configure` before configurationDone;
// resolves with configure's result and the first stop.
async function start(dc, request, args, configure = async () => null) {
  await dc.initializeRequest();
  const started = dc.send(request, args);
  await dc.waitForEvent('initialized', h.TIMEOUT * 2);
  await started;
  const configured = await configure();
  const stopped = dc.waitForEvent('stopped', h.TIMEOUT);
  await dc.configurationDoneRequest();
  return { configured, stopped: await stopped };
}

async function continueTo(dc) {
  const stopped = dc.waitForEvent('stopped', h.TIMEOUT);
  await dc.continueRequest({ threadId: 1 });
  return stopped;
}

async function stepBy(dc, request, granularity = 'instruction') {
  const stopped = dc.waitForEvent('stopped', h.TIMEOUT);
  await dc.send(request, { threadId: 1, granularity });
  return stopped;
}

async function disassemble(dc, reference, count, offset = 0) {
  const r = await dc.send('disassemble',
                          { memoryReference: reference, offset, instructionCount: count });
  return r.body.instructions;
}

test('initialize announces function and instruction breakpoints and stepping granularity',
     async (t) => {
  await session(t, async (dc) => {
    const r = await dc.initializeRequest();
    for (const capability of ['supportsFunctionBreakpoints', 'supportsInstructionBreakpoints',
                              'supportsSteppingGranularity']) {
      assert.equal(r.body[capability], true, capability);
    }
  });
});

test('function breakpoints stop after the prologue, share the hardware limit and are replaced',
     async (t) => {
  await session(t, async (dc) => {
    // KYRAM1: 4 hardware breakpoints, one kept for stepping: the line
    // breakpoint and two functions fit, the third function does not.
    const { configured, stopped } = await start(dc, 'launch', h.launchArgs('calls'), async () => {
      const lines = await dc.setBreakpointsRequest(
          { source: { path: CALLS_C() }, breakpoints: [{ line: LINE.mainStore }] });
      const functions = await dc.send('setFunctionBreakpoints', {
        breakpoints: [{ name: 'add' }, { name: 'nosuch' }, { name: 'countdown' },
                      { name: 'middle' }],
      });
      return { lines: lines.body.breakpoints, functions: functions.body.breakpoints };
    });
    const [add, nosuch, countdown, middle] = configured.functions;
    assert.equal(configured.lines[0].verified, true);
    assert.equal(add.verified, true);
    assert.equal(add.line, LINE.addBody);
    assert.equal(add.source.path, CALLS_C());
    assert.equal(nosuch.verified, false);
    assert.match(nosuch.message, /no function named "nosuch"/);
    assert.equal(countdown.verified, true);
    assert.equal(countdown.line, LINE.countdownBody);
    assert.equal(middle.verified, false);
    assert.match(middle.message, /4 hardware breakpoints .* at most 3/);
    assert.equal(new Set(configured.functions.map((b) => b.id)).size, 4);

    // main -> middle(1) -> factorial, add: add stops first, past its prologue.
    assert.equal(stopped.body.reason, 'breakpoint');
    assert.deepEqual(stopped.body.hitBreakpointIds, [add.id]);
    let frames = await h.stack(dc);
    assert.deepEqual(h.where(frames), [`add:${LINE.addBody}`, `middle:${LINE.middleCall}`,
                                       `main:${LINE.mainCall}`]);
    const entry = await disassemble(dc, frames[0].instructionPointerReference, 1);
    assert.equal(entry[0].address, add.instructionReference);
    assert.equal((await h.variables(dc, frames[0].id, 'Locals')).b, '0x01');

    // countdown(1, 1), then its recursive countdown(0, 1).
    let next = await continueTo(dc);
    assert.deepEqual(next.body.hitBreakpointIds, [countdown.id]);
    assert.deepEqual(h.where(await h.stack(dc)).slice(0, 2),
                     [`countdown:${LINE.countdownBody}`, `middle:${LINE.middleCall}`]);
    next = await continueTo(dc);
    assert.deepEqual(next.body.hitBreakpointIds, [countdown.id]);
    frames = await h.stack(dc);
    assert.deepEqual(h.where(frames).slice(0, 3), [`countdown:${LINE.countdownBody}`,
                                                   `countdown:36`, `middle:${LINE.middleCall}`]);

    // Replaced by none: the slots are free again and the line breakpoint
    // is the next stop.
    const cleared = await dc.send('setFunctionBreakpoints', { breakpoints: [] });
    assert.deepEqual(cleared.body.breakpoints, []);
    next = await continueTo(dc);
    assert.deepEqual(next.body.hitBreakpointIds, [configured.lines[0].id]);
    assert.equal((await h.stack(dc))[0].line, LINE.mainStore);
  });
});

test('a caller\'s reentrant parameters come from the stack through the saved _bp', async (t) => {
  await session(t, async (dc) => {
    await start(dc, 'launch', h.launchArgs('calls'), () =>
      dc.send('setFunctionBreakpoints', { breakpoints: [{ name: 'countdown' }] }));
    // middle(1): countdown(1, 1) and (0, 1); middle(2): countdown(2, 1),
    // (1, 1) and (0, 1), the fifth stop, three activations deep.
    for (let hit = 2; hit <= 5; hit++) await continueTo(dc);
    const frames = await h.stack(dc);
    assert.deepEqual(h.where(frames).slice(0, 4),
                     [`countdown:${LINE.countdownBody}`, 'countdown:36', 'countdown:36',
                      `middle:${LINE.middleCall}`]);
    const [inner, outer, outermost] = await Promise.all(
        frames.slice(0, 3).map((f) => h.variables(dc, f.id, 'Locals')));
    // Each activation's kept[] at its own _bp, written before its call (read
    // at the innermost _bp instead, both would show the innermost's unwritten
    // bytes).
    assert.equal(outer.kept, '{1, 1}');
    assert.equal(outermost.kept, '{2, 1}');
    for (const frame of [inner, outer, outermost]) assert.equal(frame.step, '1');
    const kept = await dc.evaluateRequest({ expression: 'kept', frameId: frames[2].id });
    assert.equal(kept.body.result, '{2, 1}');
    // n lives in r7: the innermost frame shows it, the callers cannot.
    assert.equal(inner.n, '0');
    assert.match(outer.n, /not available here/);
    assert.match(outermost.n, /not available here/);
    await assert.rejects(dc.evaluateRequest({ expression: 'n', frameId: frames[1].id }),
                         /not available here/);
    // A caller's register variables: the callees may have changed them.
    const middle = await h.variables(dc, frames[3].id, 'Locals');
    assert.match(middle.x, /not available here/);
    assert.match(middle.r, /not available here/);
  });
});

test('instruction breakpoints at disassembly addresses, and stepping by instruction',
     async (t) => {
  await session(t, async (dc) => {
    const { stopped } = await start(dc, 'launch', h.launchArgs('calls', { stopOnEntry: true }));
    assert.equal(stopped.body.reason, 'entry');
    const [main] = await h.stack(dc);
    // main's body down to the call of middle in its loop.
    const code = await disassemble(dc, main.instructionPointerReference, 40);
    const callAt = code.findIndex((i) => /^lcall/i.test(i.instruction));
    assert.ok(callAt > 1, JSON.stringify(code.map((i) => i.instruction)));
    const call = code[callAt];
    const base = Number(code[0].address);
    const multiByte = code.find((i) => i.instructionBytes.split(' ').length > 1);

    const set = await dc.send('setInstructionBreakpoints', {
      breakpoints: [
        { instructionReference: code[0].address, offset: Number(call.address) - base },
        { instructionReference: multiByte.address, offset: 1 }, // inside an instruction
        { instructionReference: 'x:0x10' },
        { instructionReference: 'nonsense' },
      ],
    });
    const [atCall, inside, xdata, nonsense] = set.body.breakpoints;
    assert.equal(atCall.verified, true);
    assert.equal(atCall.instructionReference, call.address);
    for (const refused of [inside, xdata, nonsense]) assert.equal(refused.verified, false);
    assert.match(inside.message, /no instruction of the program starts at/);
    assert.match(nonsense.message, /not a code address/);

    let next = await continueTo(dc);
    assert.equal(next.body.reason, 'breakpoint');
    assert.deepEqual(next.body.hitBreakpointIds, [atCall.id]);
    let frames = await h.stack(dc);
    assert.equal(frames[0].instructionPointerReference, call.address);
    assert.equal(frames[0].line, LINE.mainCall);

    // next by instruction: over the whole call, to the instruction after it.
    next = await stepBy(dc, 'next');
    assert.equal(next.body.reason, 'step');
    frames = await h.stack(dc);
    assert.equal(frames[0].instructionPointerReference, code[callAt + 1].address);
    assert.equal(frames.length, 1);

    // The loop's second pass: stepIn by instruction enters middle at its
    // first instruction, before the prologue.
    await continueTo(dc);
    next = await stepBy(dc, 'stepIn');
    assert.equal(next.body.reason, 'step');
    frames = await h.stack(dc);
    assert.equal(frames[0].name, 'middle');
    const middleCode = await disassemble(dc, frames[0].instructionPointerReference, 2);
    assert.equal(middleCode[0].symbol, 'middle');
    assert.deepEqual(frames.slice(1).map((f) => f.name), ['main']);
    // One instruction further, still in middle.
    await stepBy(dc, 'stepIn');
    frames = await h.stack(dc);
    assert.equal(frames[0].instructionPointerReference, middleCode[1].address);
    // stepOut by instruction: at the return address in main, mid-line.
    next = await stepBy(dc, 'stepOut');
    assert.equal(next.body.reason, 'step');
    frames = await h.stack(dc);
    assert.equal(frames[0].instructionPointerReference, code[callAt + 1].address);
    assert.equal(frames[0].name, 'main');
    // By line again: the next line start.
    await stepBy(dc, 'next', 'line');
    assert.equal((await h.stack(dc))[0].line, LINE.mainStore);
  });
});

test('attach binds to a chip whose flash holds the program: no download, memory kept',
     async (t) => {
  const probe = new h.Probe('attach');
  await probe.ready();
  try {
    // A launch downloads the program and runs it to the end of its work.
    await session(t, async (dc) => {
      const { stopped } = await start(dc, 'launch', h.launchArgs('calls'), () =>
        dc.setBreakpointsRequest({ source: { path: CALLS_C() }, breakpoints: [{ line: 57 }] }));
      assert.equal(stopped.body.reason, 'breakpoint');
    }, probe); // the session's end disconnects

    await session(t, async (dc) => {
      await assert.rejects(dc.send('attach', { program: h.launchArgs('calls').program }),
                           /attach needs "mcu"/);
      const { configured, stopped } = await start(dc, 'attach', h.launchArgs('calls'), () =>
        dc.send('setFunctionBreakpoints', { breakpoints: [{ name: 'add' }] }));
      // The chip's debug entry puts its core at the reset vector; its RAM and
      // XDATA stay as the first session left them (nothing downloaded, and
      // the start-up code has not run again).
      assert.equal(stopped.body.reason, 'entry');
      let frames = await h.stack(dc);
      assert.equal(frames[0].instructionPointerReference, '0x0000');
      const globals = await h.variables(dc, frames[0].id, 'Globals');
      assert.equal(globals.history, '{5, 10, 19, 43}');
      assert.equal(globals.total, '77');
      // The program in the flash runs from there to the breakpoint.
      const hit = await continueTo(dc);
      assert.deepEqual(hit.body.hitBreakpointIds, [configured.body.breakpoints[0].id]);
      frames = await h.stack(dc);
      assert.deepEqual(h.where(frames), [`add:${LINE.addBody}`, `middle:${LINE.middleCall}`,
                                         `main:${LINE.mainCall}`]);
      assert.equal((await h.variables(dc, frames[0].id, 'Globals')).total, '0');
    }, probe);
  } finally {
    assert.equal(await probe.stop(), 0, 'probexsim saw the protocol broken');
  }
});
