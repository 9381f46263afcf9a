// Stands in for the shell's page bridge: the same window.__OVFW__ shape the
// shell injects at document start. `local_api_credentials` answers null for
// the first `nullReplies` calls, like a shell that has not stored them yet.
export function bridgeInitScript({ token, mediaKey, nullReplies = 0 }) {
  return `(() => {
    const creds = ${JSON.stringify({ token, mediaKey })};
    let nulls = ${Number(nullReplies)};
    let nextChannel = 1;
    const calls = [];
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
          if (nulls > 0) { nulls--; return Promise.resolve(null); }
          return Promise.resolve(creds);
        }
        return Promise.reject('Command ' + cmd + ' not found');
      },
    };
  })();`;
}
