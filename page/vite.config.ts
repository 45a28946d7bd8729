import { defineConfig, type Plugin } from 'vite';

// The development server stands in for the native side with a mock transport;
// the built page never contains it.
const mockTransport: Plugin = {
  name: 'vontrel-mock-transport',
  apply: 'serve',
  transformIndexHtml: () => [
    { tag: 'script', attrs: { src: '/dev/preview.js' }, injectTo: 'head-prepend' },
    { tag: 'script', attrs: { src: '/dev/mock-transport.js' }, injectTo: 'head-prepend' },
  ],
};

export default defineConfig({
  plugins: [mockTransport],
  oxc: { jsx: { runtime: 'automatic', importSource: 'preact' } },
  build: {
    // Fonts and everything else must stay files: the page host serves each one from its table.
    assetsInlineLimit: 0,
    // The webviews that host the page load module preloads natively.
    modulePreload: { polyfill: false },
  },
});
