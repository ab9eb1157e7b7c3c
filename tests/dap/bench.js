// Timings of the staged probexdap on the staged virtual probe with its USB
// timing, through the DAP client test support (a program, not a test; run by
// scripts/perf-dap.sh, which sets the harness's environment):
//   (a) `next` over the lines of calls.c's main loop and its call chain;
//   (b) the probe reads of one stop with the Variables view open, per memory
//       space and 256-byte XDATA chunk, from the probe's trace;
//   (c) `launch` with download against uvhost's start, download, end,
//       start-debug on the same probe;
//   (d) what a breakpoint that does not stop costs per hit: a logpoint (the
//       time between its outputs) and a false condition (counting.c's loop
//       until the condition holds, divided by the hits).
// Arguments: ROUNDS (launch comparisons, default 3), PARTS (default abcd).
'use strict';
const assert = require('node:assert/strict');
const cp = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const h = require('./harness.js');

const ROUNDS = Number(process.argv[2] || 3);
const PARTS = process.argv[3] || 'abcd';
const CALLS = () => ({ path: h.hostPath(path.join(h.SOURCES, 'calls.c')) });
const STAGE = process.env.PROBEX_STAGE;

function median(values) {
  const s = [...values].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
}

async function timedStep(dc, request) {
  const began = process.hrtime.bigint();
  const event = await h.stepAndWait(dc, request);
  const ms = Number(process.hrtime.bigint() - began) / 1e6;
  assert.equal(event.body.reason, 'step', request);
  const at = h.where(await h.stack(dc))[0];
  return { ms, at };
}

// (a) From main's first line: next through the loop's first pass, into
// middle and factorial and next through them, then next through the loop
// to its end.
async function stepping(dc) {
  const { stopped } = await h.launchWith(dc, h.launchArgs('calls', { stopOnEntry: true }));
  assert.equal(stopped.body.reason, 'entry');
  const nexts = [];
  const next = async () => {
    const r = await timedStep(dc, 'next');
    nexts.push(r);
    return r.at;
  };
  while ((await next()) !== 'main:51');
  await timedStep(dc, 'stepIn'); // middle:40
  await timedStep(dc, 'stepIn'); // factorial:22
  for (let n = 0; n < 20 && !(await next()).startsWith('main:'); ++n);
  for (let n = 0; n < 40 && (await next()) !== 'main:56'; ++n);
  return nexts;
}

// The reads of one stop's Variables view, by space (and XDATA chunk).
const READS = { '09': 'PC', '0F': 'SFR', '11': 'DATA', '13': 'IDATA', '15': 'XDATA', '17': 'CODE' };
function readsIn(text) {
  const counts = {};
  for (const m of text.matchAll(/command F5:([0-9A-F]{2}) param=\w+ addr=0x([0-9a-f]+) len=(\d+)/gi)) {
    let space = READS[m[1].toUpperCase()];
    if (!space) continue;
    if (space === 'XDATA' || space === 'CODE') {
      const first = parseInt(m[2], 16) >> 8, last = (parseInt(m[2], 16) + Number(m[3]) - 1) >> 8;
      for (let c = first; c <= last; ++c) {
        const key = `${space} 0x${(c << 8).toString(16).padStart(4, '0')}`;
        counts[key] = (counts[key] || 0) + 1;
      }
      continue;
    }
    counts[space] = (counts[space] || 0) + 1;
  }
  return counts;
}

async function variablesView(dc, trace) {
  const { stopped } = await h.launchWith(dc, h.launchArgs('calls'), [16]);
  assert.equal(stopped.body.reason, 'breakpoint');
  // A second pass: history and total hold values.
  const again = dc.waitForEvent('stopped');
  await dc.continueRequest({ threadId: 1 });
  await again;
  const before = fs.readFileSync(trace, 'utf8').length;
  const frames = await h.stack(dc);
  const scopes = await dc.scopesRequest({ frameId: frames[0].id });
  const shown = {};
  for (const scope of scopes.body.scopes) {
    const vars = await dc.variablesRequest({ variablesReference: scope.variablesReference });
    shown[scope.name] = vars.body.variables.length;
  }
  assert.ok(shown.Locals && shown.Globals && shown.Registers, JSON.stringify(shown));
  return { reads: readsIn(fs.readFileSync(trace, 'utf8').slice(before)), shown };
}

// (c) Both timed from the process's start (the driver's loading counted):
// uvhost's commands on its standard input, to the answer of the last; the
// adapter's initialize and launch, to launch's response.
function uvhostLaunch(probe) {
  return new Promise((resolve, reject) => {
    const args = ['--mcu', h.MCU, '--load', h.hostPath(h.program('calls')), '--json'];
    const env = { ...process.env, PROBEX_VIRTUAL: probe.endpoint,
                  PROBEX_MSGBOX_LOG: path.join(h.WORK, 'boxes.log') };
    const uvhost = path.join(STAGE, 'uvhost' + (h.WINE ? '.exe' : ''));
    const began = process.hrtime.bigint();
    const child = h.WINE ? cp.spawn(h.WINE, [uvhost, ...args], { env, cwd: h.WORK })
                         : cp.spawn(uvhost, args, { env, cwd: h.WORK });
    let text = '', ms = 0, failed = [];
    const commands = ['start', 'download', 'end', 'start-debug'];
    child.stdout.on('data', (data) => {
      text += data;
      const results = text.split('\n').filter((l) => l.includes('"command"'))
                          .filter((l) => JSON.parse(l).command !== 'load');
      if (results.length === commands.length && !ms) {
        ms = Number(process.hrtime.bigint() - began) / 1e6;
        failed = results.filter((l) => !JSON.parse(l).ok);
        child.stdin.end('end\n');
      }
    });
    child.on('exit', (code) => {
      if (ms && !failed.length) resolve(ms);
      else reject(new Error(`uvhost exited ${code}: ${text}`));
    });
    child.stdin.write(commands.join('\n') + '\n');
  });
}

async function adapterLaunch(probe) {
  const began = process.hrtime.bigint();
  const dc = await h.startAdapter(probe);
  try {
    await dc.initializeRequest();
    await dc.launchRequest(h.launchArgs('calls', { download: true }));
    const ms = Number(process.hrtime.bigint() - began) / 1e6;
    await dc.disconnectRequest({});
    return ms;
  } finally {
    dc.stopAdapter();
  }
}

// A fresh probe with the USB timing (and its trace) for each session: a
// probe serves one connection.
async function withProbe(tag, body) {
  const trace = path.join(h.WORK, `bench-${tag}.trace`);
  fs.rmSync(trace, { force: true });
  const probe = new h.Probe(`bench-${tag}`, ['--usb-timing', '--trace', h.hostPath(trace)]);
  await probe.ready();
  try {
    return await body(probe, trace);
  } finally {
    assert.equal(await probe.stop(), 0, 'probexsim saw the protocol broken');
  }
}

async function session(probe, body) {
  const dc = await h.startAdapter(probe);
  try {
    return await body(dc);
  } finally {
    await dc.stop();
  }
}

async function main() {

  if (PARTS.includes('a')) await partA();
  if (PARTS.includes('b')) await partB();
  if (PARTS.includes('c')) await partC();
  if (PARTS.includes('d')) await partD();
}

async function partA() {
  const nexts = await withProbe('next', (probe) => session(probe, stepping));
  const ms = nexts.map((n) => n.ms);
  console.log(`(a) next: ${nexts.length} steps, median ${median(ms).toFixed(1)} ms, ` +
              `min ${Math.min(...ms).toFixed(1)} ms, max ${Math.max(...ms).toFixed(1)} ms`);
  console.log('    ' + nexts.map((n) => `${n.at} ${n.ms.toFixed(0)}`).join(', '));

}

async function partB() {
  const { reads, shown } =
      await withProbe('view', (probe, trace) => session(probe, (dc) => variablesView(dc, trace)));
  const most = Math.max(...Object.values(reads));
  console.log(`(b) one stop, stackTrace + scopes + variables of ` +
              `${Object.entries(shown).map(([k, v]) => `${k} (${v})`).join(', ')}: probe reads ` +
              Object.entries(reads).map(([k, v]) => `${k} ${v}`).join(', ') +
              `; at most ${most} per space and chunk`);

}

async function partC() {
  const adapter = [], uvhost = [];
  for (let r = 0; r < ROUNDS; ++r) {
    adapter.push(await withProbe(`launch${r}`, adapterLaunch));
    uvhost.push(await withProbe(`uvhost${r}`, uvhostLaunch));
  }
  const a = median(adapter), u = median(uvhost);
  console.log(`(c) launch with download: probexdap median ${a.toFixed(0)} ms ` +
              `(${adapter.map((x) => x.toFixed(0)).join(', ')}), uvhost start, download, end, ` +
              `start-debug median ${u.toFixed(0)} ms (${uvhost.map((x) => x.toFixed(0)).join(', ')}): ` +
              `${((a / u - 1) * 100).toFixed(1)} %`);
}

// (d) counting.c: `passes++;` (line 7) is the loop's only line.
const COUNTING = () => ({ path: h.hostPath(path.join(h.SOURCES, 'counting.c')) });
const HITS = 40;

async function startCounting(dc, breakpoint) {
  await dc.initializeRequest();
  const launched = dc.launchRequest(h.launchArgs('counting'));
  await dc.waitForEvent('initialized', h.TIMEOUT * 2);
  await launched;
  const bps = await dc.setBreakpointsRequest({ source: COUNTING(), breakpoints: [breakpoint] });
  assert.ok(bps.body.breakpoints[0].verified, JSON.stringify(bps.body));
}

async function logpointHits(dc) {
  const times = [];
  const enough = new Promise((resolve) => dc.on('output', (e) => {
    if (e.body.output.startsWith('pass ')) times.push(Number(process.hrtime.bigint()) / 1e6);
    if (times.length === HITS + 1) resolve();
  }));
  await startCounting(dc, { line: 7, logMessage: 'pass {passes}' });
  await dc.configurationDoneRequest();
  await enough;
  const paused = dc.waitForEvent('stopped');
  await dc.pauseRequest({ threadId: 1 });
  await paused;
  return times.slice(1).map((t, i) => t - times[i]);
}

async function falseConditionHits(dc) {
  // Launch resumes at configurationDone; the hits start from passes == 0.
  await startCounting(dc, { line: 7, condition: `passes == ${HITS}` });
  const stopped = dc.waitForEvent('stopped');
  const began = process.hrtime.bigint();
  await dc.configurationDoneRequest();
  assert.equal((await stopped).body.reason, 'breakpoint');
  const ms = Number(process.hrtime.bigint() - began) / 1e6;
  const frames = await h.stack(dc);
  const passes = (await dc.evaluateRequest({ expression: 'passes', frameId: frames[0].id })).body;
  assert.match(passes.result, new RegExp(`^${HITS}\\b`));
  return ms / HITS;
}

async function partD() {
  const logs = await withProbe('logpoint', (probe) => session(probe, logpointHits));
  console.log(`(d) per hit: logpoint median ${median(logs).toFixed(1)} ms ` +
              `(${Math.min(...logs).toFixed(1)}-${Math.max(...logs).toFixed(1)} ms, ${logs.length} hits)`);
  const perFalse = await withProbe('condition', (probe) => session(probe, falseConditionHits));
  console.log(`    false condition ${perFalse.toFixed(1)} ms per hit (the mean of the ${HITS} hits ` +
              'up to the one where it holds)');
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
