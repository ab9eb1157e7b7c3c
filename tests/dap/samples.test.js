// The sample project samples/blinky, debugged as its users debug it: with
// its own .vscode/launch.json configuration against the staged adapter and
// virtual probe (its program compiled by the build with its Makefile's
// flags), and with its one command, `make debug`.
'use strict';
const { test } = require('node:test');
const assert = require('node:assert/strict');
const cp = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const h = require('./harness.js');

const SAMPLE = path.join(__dirname, '..', '..', 'samples', 'blinky');
const SOURCE = path.join(SAMPLE, 'blinky.c');
const PROGRAM_DIR = path.dirname(h.program('blinky'));

// Lines of blinky.c found by their text, so the sample may change around them.
const text = fs.readFileSync(SOURCE, 'utf8').split('\n');
function lineOf(code) {
  const at = text.findIndex((l) => l.trim() === code);
  assert.ok(at >= 0, `blinky.c has no line "${code}"`);
  return at + 1;
}
const LINE = {
  mainFirst: lineOf('unsigned char count = 0;'),
  callToggle: lineOf('count = toggle(count);'),
  setPhase: lineOf('phase = count & 3;'),
  callWait: lineOf('wait(10);'),
  waitLoop: lineOf('while (ticks--)'),
  blinks: lineOf('blinks++;'),
  toggleReturn: lineOf('return count + 1;'),
};

// Where the linker put a global: the symbol's address in the sample's map.
function mapAddress(symbol) {
  const map = fs.readFileSync(path.join(PROGRAM_DIR, 'blinky.map'), 'utf8');
  const m = new RegExp(`^\\s*(?:[A-Z]:\\s+)?([0-9A-F]{8})\\s+_${symbol}\\s`, 'm').exec(map);
  assert.ok(m, `${symbol} is not in blinky.map`);
  return parseInt(m[1], 16);
}

// The sample's first launch.json configuration, its folder variables resolved
// to where the build put the program and where the source is.
function sampleConfiguration() {
  const json = fs.readFileSync(path.join(SAMPLE, '.vscode', 'launch.json'), 'utf8')
                 .replace(/^\s*\/\/.*$/gm, '');
  const config = JSON.parse(json).configurations[0];
  const resolve = (value) => value.replace('${workspaceFolder}/build', PROGRAM_DIR)
                                  .replace('${workspaceFolder}', SAMPLE);
  return { ...config, program: h.hostPath(resolve(config.program)),
           sourceDirs: config.sourceDirs.map((d) => h.hostPath(resolve(d))) };
}

const session = h.session;

async function globals(dc, frameId) {
  const all = await h.variables(dc, frameId, 'Globals');
  return { blinks: Number(all.blinks), phase: Number(all.phase) };
}

async function setLines(dc, lines) {
  const set = await dc.setBreakpointsRequest({ source: { path: h.hostPath(SOURCE) },
                                               breakpoints: lines.map((line) => ({ line })) });
  for (const bp of set.body.breakpoints) assert.equal(bp.verified, true, bp.message);
  return set.body.breakpoints;
}

test('the sample debugs by source line with its launch configuration', async (t) => {
  const config = sampleConfiguration();
  assert.equal(config.type, 'probex');
  assert.equal(config.request, 'launch');
  assert.equal(config.mcu, h.MCU, 'the sample is for the chip the tests simulate');
  await session(t, async (dc) => {
    await dc.initializeRequest();
    const launched = dc.launchRequest(config);
    await dc.waitForEvent('initialized', h.TIMEOUT * 2);
    await launched;
    const [bp] = await setLines(dc, [LINE.setPhase]);
    const entry = dc.waitForEvent('stopped', h.TIMEOUT);
    await dc.configurationDoneRequest();
    assert.equal((await entry).body.reason, 'entry', 'the configuration stops on entry');
    assert.deepEqual(h.where(await h.stack(dc)), [`main:${LINE.mainFirst}`]);

    // Each pass stops after toggle: count, blinks and phase as the C says,
    // P1.0 (high out of reset) inverted once a pass.
    for (let pass = 1; pass <= 2; pass++) {
      const stopped = dc.waitForEvent('stopped', h.TIMEOUT);
      await dc.continueRequest({ threadId: 1 });
      assert.equal((await stopped).body.reason, 'breakpoint');
      assert.deepEqual((await stopped).body.hitBreakpointIds, [bp.id]);
      const [main] = await h.stack(dc);
      assert.equal(`${main.name}:${main.line}`, `main:${LINE.setPhase}`);
      assert.equal((await h.variables(dc, main.id, 'Locals')).count, String(pass));
      assert.deepEqual(await globals(dc, main.id), { blinks: pass, phase: (pass - 1) & 3 });
      const p1 = await dc.evaluateRequest({ expression: 'P1', frameId: main.id });
      assert.equal(Number(p1.body.result) & 1, pass % 2 === 0 ? 1 : 0, `P1 = ${p1.body.result}`);
    }

    // The same stop in s51, and through the memory views: blinks in XDATA,
    // phase in internal RAM, where the map puts them.
    const [main] = await h.stack(dc);
    const blinksAt = mapAddress('blinks');
    const phaseAt = mapAddress('phase');
    const xdata = await dc.send('readMemory', { memoryReference: `x:0x${blinksAt.toString(16)}`, count: 2 });
    assert.equal(Buffer.from(xdata.body.data, 'base64').readUInt16LE(0), 2);
    const iram = await dc.send('readMemory', { memoryReference: `d:0x${phaseAt.toString(16)}`, count: 1 });
    assert.equal(Buffer.from(iram.body.data, 'base64')[0], 1);
    const reference = h.s51At('blinky', parseInt(main.instructionPointerReference, 16), 2, blinksAt + 2);
    if (reference) {
      assert.equal(reference.xdata.readUInt16LE(blinksAt), 2, 's51: blinks');
      assert.equal(reference.iram[phaseAt], 1, 's51: phase');
    } else {
      t.diagnostic('s51 missing: the values are not compared with it');
    }

    // Line by line: over the store, into wait, out again.
    let event = await h.stepAndWait(dc, 'next');
    assert.equal(event.body.reason, 'step');
    let frames = await h.stack(dc);
    assert.deepEqual(h.where(frames), [`main:${LINE.callWait}`]);
    assert.equal((await globals(dc, frames[0].id)).phase, 2);
    await h.stepAndWait(dc, 'stepIn');
    frames = await h.stack(dc);
    assert.deepEqual(h.where(frames), [`wait:${LINE.waitLoop}`, `main:${LINE.callWait}`]);
    await h.stepAndWait(dc, 'stepOut');
    frames = await h.stack(dc);
    assert.equal(frames.length, 1);
    assert.equal(frames[0].name, 'main');

    // A breakpoint inside toggle instead: the stack shows its caller, and a
    // step over blinks++ is seen in the Globals.
    await setLines(dc, [LINE.blinks]);
    const inToggle = dc.waitForEvent('stopped', h.TIMEOUT);
    await dc.continueRequest({ threadId: 1 });
    assert.equal((await inToggle).body.reason, 'breakpoint');
    frames = await h.stack(dc);
    assert.deepEqual(h.where(frames), [`toggle:${LINE.blinks}`, `main:${LINE.callToggle}`]);
    assert.equal((await globals(dc, frames[0].id)).blinks, 2);
    event = await h.stepAndWait(dc, 'next');
    frames = await h.stack(dc);
    assert.deepEqual(h.where(frames), [`toggle:${LINE.toggleReturn}`, `main:${LINE.callToggle}`]);
    assert.equal((await globals(dc, frames[0].id)).blinks, 3);
  });
});

test('the sample with a condition, a logpoint, expressions, the SFRs and changed values', async (t) => {
  await session(t, async (dc) => {
    const logged = [];
    dc.on('output', (e) => { if (e.body.category === 'console') logged.push(e.body.output); });
    await dc.initializeRequest();
    const launched = dc.launchRequest({ ...sampleConfiguration(), stopOnEntry: false });
    await dc.waitForEvent('initialized', h.TIMEOUT * 2);
    await launched;
    const set = await dc.setBreakpointsRequest({ source: { path: h.hostPath(SOURCE) }, breakpoints: [
      { line: LINE.setPhase, condition: 'count == 3' },
      { line: LINE.callWait, logMessage: 'phase {phase}, blinks {blinks}' },
    ] });
    assert.ok(set.body.breakpoints.every((b) => b.verified), JSON.stringify(set.body));
    const stopped = dc.waitForEvent('stopped', h.TIMEOUT);
    await dc.configurationDoneRequest();
    assert.deepEqual((await stopped).body.hitBreakpointIds, [set.body.breakpoints[0].id]);
    // The third pass, before its phase is set; the first two were logged.
    assert.deepEqual(logged.filter((l) => l.startsWith('phase')),
                     ['phase 1, blinks 1\n', 'phase 2, blinks 2\n']);
    const [main] = await h.stack(dc);
    const evaluate = async (expression) =>
      (await dc.evaluateRequest({ expression, frameId: main.id, context: 'watch' })).body.result;
    assert.equal(Number(await evaluate('count')), 3);
    assert.equal(Number(await evaluate('blinks * 2 + phase')), 8);
    assert.equal(await evaluate('count == 3 && (P1 & 1) == 0'), '1');
    await assert.rejects(dc.evaluateRequest({ expression: 'cnt', frameId: main.id }),
                         /no symbol 'cnt' in this frame/);

    // The SFRs by name, in agreement with the expression view.
    const scopes = (await dc.scopesRequest({ frameId: main.id })).body.scopes;
    const sfrScope = scopes.find((s) => s.name === 'SFR');
    assert.ok(sfrScope, JSON.stringify(scopes.map((s) => s.name)));
    const sfrs = Object.fromEntries((await dc.variablesRequest({ variablesReference: sfrScope.variablesReference }))
                                      .body.variables.map((v) => [v.name, v.value]));
    assert.equal(Number(sfrs.P1), Number(await evaluate('P1')));

    // Changed values: blinks through Globals, read back as memory; count
    // (a register variable) through setExpression, seen by the next line.
    const globalsScope = scopes.find((s) => s.name === 'Globals');
    const changed = await dc.send('setVariable', { variablesReference: globalsScope.variablesReference,
                                                   name: 'blinks', value: '100' });
    assert.equal(Number(changed.body.value), 100);
    const xdata = await dc.send('readMemory', { memoryReference: `x:0x${mapAddress('blinks').toString(16)}`,
                                                count: 2 });
    assert.equal(Buffer.from(xdata.body.data, 'base64').readUInt16LE(0), 100);
    await dc.send('setExpression', { expression: 'count', value: '6', frameId: main.id });
    await h.stepAndWait(dc, 'next');
    const [after] = await h.stack(dc);
    assert.equal(after.line, LINE.callWait);
    assert.equal(Number((await dc.evaluateRequest({ expression: 'phase', frameId: after.id })).body.result), 2);
    assert.equal(Number((await dc.evaluateRequest({ expression: 'blinks', frameId: after.id })).body.result), 100);
  });
});

test('the sample\'s one command builds it and debugs it on the virtual probe', (t) => {
  if (h.WINE) {
    t.skip('make debug runs the native programs');
    return;
  }
  const build = path.join(h.WORK, 'blinky-make');
  fs.rmSync(build, { recursive: true, force: true });
  const run = cp.spawnSync('make', ['-C', SAMPLE, `BUILD=${build}`, 'debug'], {
    encoding: 'utf8', timeout: 120000,
    env: process.env, // PROBEX_STAGE: the staged tree under test
  });
  if (run.error && run.error.code === 'ENOENT') {
    t.skip('make is not installed');
    return;
  }
  const output = run.stdout + run.stderr;
  assert.equal(run.status, 0, output);
  assert.ok(fs.existsSync(path.join(build, 'blinky.cdb')), 'make builds with debug information');
  const stops = output.split('\n').filter((l) => l.startsWith('stopped'));
  // Two stops at toggle's breakpoint, then five steps by line back into main.
  assert.deepEqual(stops.slice(0, 2), Array(2).fill(`stopped (breakpoint) in toggle at blinky.c:${lineOf('LED = !LED;')}`));
  assert.equal(stops.length, 7, output);
  assert.ok(stops.slice(2).every((l) => l.startsWith('stopped (step)')), output);
  assert.match(output, /Globals: phase = 1, blinks = 1\n/);
  assert.match(output, new RegExp(`stopped \\(step\\) in main at blinky\\.c:${LINE.setPhase}\\n.*\\n\\s*Locals: count = 2`));
  assert.match(output, /^session ended$/m);
});
