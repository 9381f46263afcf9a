#!/usr/bin/env node
// Route-change cost as history grows: from the click on a sidebar entry until the new
// page shows its content and two frames have been drawn, in headless chromium with the
// real stand-in back end.
//   console: tasks -> console with 200 stored messages, and with none
//   tasks:   console -> tasks with 500 tasks (the page reads them all), and with 20
// Usage: node bench/route_switch.mjs [runs]   (build the page and the stand-in first;
// needs port 3100 free). Prints one `figure <name> <ms>` line per figure (medians).
import { api } from '../e2e/lib/api.mjs';
import { openPage, withApp } from '../e2e/lib/app.mjs';
import { CONSOLE_SHOWN, median, switchTime, taskCountShown } from './route_timing.mjs';

const runs = Number(process.argv[2] ?? 7);
const CHAT_KEY = 'ov.agent.chat.v1';

function conversation(n) {
  return Array.from({ length: n }, (_, i) =>
    i % 2 === 0
      ? { id: `u${i}`, role: 'user', parts: [{ type: 'text', text: `第 ${i} 条：把这一段改写成更紧凑的对白，保留人物关系。` }] }
      : {
          id: `a${i}`,
          role: 'assistant',
          parts: [
            { type: 'step-start' },
            { type: 'text', text: `好的，这是第 ${i} 条的改写。\n林夏：你终于回来了。\n陈默：我回来了，这次不走了。` },
            { type: 'tool-query_assets', toolCallId: `t${i}`, state: 'output-available', input: {}, output: { items: [] } },
          ],
        },
  );
}

const figures = {};

async function measure(name, { messages, tasks }) {
  await withApp({}, async ({ page, context, backend, site }) => {
    await context.addInitScript(
      ([key, value]) => {
        if (!sessionStorage.getItem('ov-bench-seeded')) {
          localStorage.setItem(key, value);
          sessionStorage.setItem('ov-bench-seeded', '1');
        }
      },
      [CHAT_KEY, JSON.stringify(conversation(messages))],
    );
    for (let i = 0; i < tasks; i++) await api(backend, 'POST', '/batches', { name: `任务 ${i + 1}` });
    await openPage(page, site, '/console');
    const toConsole = [];
    const toTasks = [];
    for (let i = 0; i < runs; i++) {
      toTasks.push(await switchTime(page, '分镜·出片', taskCountShown(tasks)));
      toConsole.push(await switchTime(page, '选题·投料', messages ? [{ selector: '[data-role]' }] : CONSOLE_SHOWN));
    }
    figures[`${name}.toConsole`] = median(toConsole);
    figures[`${name}.toTasks`] = median(toTasks);
  });
}

await measure('small', { messages: 0, tasks: 20 });
await measure('large', { messages: 200, tasks: 500 });

const line = (label, key, base) => {
  const v = figures[key];
  const ratio = base ? `  (${(v / figures[base]).toFixed(2)}x)` : '';
  console.log(`figure ${label} ${v.toFixed(1)}${ratio}`);
};
line('route.console.empty', 'small.toConsole');
line('route.console.200', 'large.toConsole', 'small.toConsole');
line('route.tasks.20', 'small.toTasks');
line('route.tasks.500', 'large.toTasks', 'small.toTasks');
