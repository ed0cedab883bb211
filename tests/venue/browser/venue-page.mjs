// The venue's page in a real browser: the system's Chromium, headless, driven through
// playwright-core (installed beside the room remote's browser test). Run by the C++ test, which
// owns the service and the simulated buses and checks what reached the amplifiers; this script
// does what the operator and the engineer would and prints one JSON line per step:
//
//   node venue-page.mjs OPERATOR_URL ENGINEER_URL
//
// Each URL is a pairing address as `talvoctl venue serve` prints it. Exit status 0 when every
// step found what it looked for, 1 otherwise (the failing step says why).

import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

const [operatorUrl, engineerUrl] = process.argv.slice(2);
const executablePath = process.env.TALVO_CHROMIUM || '/usr/bin/chromium';
const say = (step, data) => console.log(JSON.stringify({ step, ...data }));
// A loaded machine makes a headless browser slow: every wait is generous.
const WAIT = 60000;

async function open(url, problems, asked) {
  const profile = mkdtempSync(join(tmpdir(), 'talvo-venue-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath,
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
           '--disable-sync', '--no-first-run'],
    timeout: WAIT,
  });
  context.setDefaultTimeout(WAIT);
  const page = context.pages()[0] || await context.newPage();
  page.on('pageerror', (e) => problems.push(String(e)));
  page.on('console', (m) => { if (m.type() === 'error') problems.push('console: ' + m.text()); });
  page.on('dialog', (d) => {
    asked.push(d.message());
    if (d.type() === 'confirm' && d.message() === 'Mute every amplifier of the venue?') d.accept(); else d.dismiss();
  });
  await page.goto(url);
  await page.waitForSelector('#zones .zone');
  return { page, close: async () => { await context.close(); rmSync(profile, { recursive: true, force: true }); } };
}

let ok = true;
const problems = [];
const asked = [];
const opened = [];
try {
  // The operator's pairing address: the page loads with its session, the code leaves the
  // address bar, All mute is not offered, and a zone's Mute mutes the zone.
  const op = await open(operatorUrl, problems, asked);
  opened.push(op);
  say('operator', { address: op.page.url(), allMuteShown: await op.page.isVisible('#allmute'),
                    zones: await op.page.$$eval('#zones .zone strong', (s) => s.map((e) => e.textContent.trim())) });
  const mains = op.page.locator('#zones .zone', { hasText: 'Mains' });
  await mains.getByRole('button', { name: 'Mute', exact: true }).click();
  await op.page.waitForFunction(() => document.getElementById('said').textContent.startsWith('mute'));
  say('zone-mute', { said: await op.page.textContent('#said') });

  // The engineer's: All mute, behind its one question.
  const eng = await open(engineerUrl, problems, asked);
  opened.push(eng);
  await eng.page.waitForSelector('#allmute', { state: 'visible' });
  await eng.page.click('#allmute');
  await eng.page.waitForFunction(() => document.getElementById('said').textContent.startsWith('mute'));
  say('all-mute', { said: await eng.page.textContent('#said'), asked });
  if (problems.length) {
    ok = false;
    say('problems', { problems });
  }
} catch (e) {
  ok = false;
  say('failed', { error: String(e), problems });
} finally {
  for (const o of opened) await o.close().catch(() => {});
}
process.exit(ok ? 0 : 1);
