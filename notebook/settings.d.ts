// Types of the build's settings module (values from context/settings.json or the release build's).
declare module 'virtual:settings' {
  type Settings = Readonly<typeof import('../context/settings.json')> & { readonly releaseBuild: boolean };
  export const settings: Settings;
  export default settings;
}
