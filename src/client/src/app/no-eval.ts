// The page's content-security policy has no 'unsafe-eval'. zod probes for it
// with `new Function` (caught, but reported as a policy violation) unless it
// is told to skip its compiled fast path. zod reads its settings from this
// global, so setting it here costs the entry bundle nothing and holds for
// every copy of zod that page modules load later.
const host = globalThis as { __zod_globalConfig?: Record<string, unknown> };
host.__zod_globalConfig ??= {};
host.__zod_globalConfig.jitless = true;

export {};
