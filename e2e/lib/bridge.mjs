// Stands in for the shell's page bridge: the same window.__OVFW__ shape the
// shell injects at document start. `local_api_credentials` answers null for
// the first `nullReplies` calls, like a shell that has not stored them yet.
// `backend_status` answers "running"; a test tells the page that the back end has
// ended the way the shell does, with `window.__OVFW__.__emit('backend-exited', {})`: from
// then on, as in the shell, `backend_status` answers "ended" and `local_api_credentials`
// null, also after a reload of the page (the shell's process lives on).
// "plugin:process|restart" is only recorded in `calls`.
export function bridgeInitScript({ token, mediaKey, nullReplies = 0 }) {
  return `(() => {
    const creds = ${JSON.stringify({ token, mediaKey })};
    let nulls = ${Number(nullReplies)};
    let nextChannel = 1;
    const calls = [];
    const listeners = new Map();
    const ENDED = '__ovfw_backend_ended';
    const ended = () => sessionStorage.getItem(ENDED) === '1';
    class Channel {
      constructor(onmessage) { this.id = nextChannel++; this.onmessage = onmessage || (() => {}); }
      toJSON() { return '__CHANNEL__:' + this.id; }
    }
    window.__OVFW__ = {
      Channel,
      calls,
      invoke(cmd, args) {
        calls.push(cmd);
        if (cmd === 'local_api_credentials') {
          if (ended()) return Promise.resolve(null);
          if (nulls > 0) { nulls--; return Promise.resolve(null); }
          return Promise.resolve(creds);
        }
        if (cmd === 'backend_status') return Promise.resolve({ state: ended() ? 'ended' : 'running' });
        if (cmd === 'plugin:process|restart') return Promise.resolve(null);
        return Promise.reject('Command ' + cmd + ' not found');
      },
      listen(event, handler) {
        if (!listeners.has(event)) listeners.set(event, new Set());
        listeners.get(event).add(handler);
        return () => listeners.get(event).delete(handler);
      },
      __emit(event, payload) {
        if (event === 'backend-exited') sessionStorage.setItem(ENDED, '1');
        for (const handler of [...(listeners.get(event) || [])]) handler(payload);
      },
    };
  })();`;
}
