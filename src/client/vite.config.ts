/// <reference types="vitest/config" />
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';

// The shell serves the build at ovfw://localhost/ and the browser tests at
// http://127.0.0.1:<port>/, so absolute "/assets/..." paths work for both.
export default defineConfig({
  base: '/',
  plugins: [react(), tailwindcss()],
  resolve: {
    alias: { '@': fileURLToPath(new URL('./src', import.meta.url)) },
  },
  build: {
    outDir: 'dist-renderer',
    emptyOutDir: true,
    target: 'es2022',
    // The page is embedded into the shell; source maps would only grow it.
    sourcemap: false,
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}'],
    setupFiles: ['src/test/setup.ts'],
    restoreMocks: true,
    // Deadlines for a loaded machine; tests wait on conditions, not on time.
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
});
